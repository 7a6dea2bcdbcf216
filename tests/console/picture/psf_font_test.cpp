/*
 * Builds small console fonts in memory, in both versions of the PSF format, and checks what the
 * parser makes of them. The builders append header, glyph bytes and character table in file order,
 * so a test can spoil a font by changing or cutting bytes at a known offset. The broken variants
 * are all made from the same two good fonts, apart from the empty and the plain text input.
 */
#include "psf_font.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using velmora_tools::parsePsf;
using velmora_tools::PsfError;

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& out, std::initializer_list<std::uint8_t> bytes) { out.insert(out.end(), bytes); }

// Low byte first, the order PSF files use.
void appendWord(Bytes& out, std::uint16_t w) { append(out, {std::uint8_t(w & 0xFF), std::uint8_t(w >> 8)}); }

void appendDword(Bytes& out, std::uint32_t d) {
  appendWord(out, std::uint16_t(d & 0xFFFF));
  appendWord(out, std::uint16_t(d >> 16));
}

// 256 glyphs of 8 rows, glyph n filled with byte n; the table maps glyph 1 to
// 'A' and Alpha, glyph 2 to 'B' with a sequence after it, glyph 3 to 'A' again.
Bytes psf1Font() {
  // The third byte announces the character table, and the refusal test clears it; the fourth is
  // the bytes per glyph.
  Bytes font{0x36, 0x04, 0x02, 8};
  for (int glyph = 0; glyph < 256; ++glyph) font.insert(font.end(), 8, std::uint8_t(glyph));
  for (int glyph = 0; glyph < 256; ++glyph) {
    if (glyph == 1) {
      appendWord(font, 'A');
      appendWord(font, 0x0391);
    }
    if (glyph == 2) {
      appendWord(font, 'B');
      // 0xFFFE opens a sequence of combined characters, which lasts until the 0xFFFF that closes
      // the glyph's entry. Glyphs without characters need that closing word too, or later entries
      // would shift.
      appendWord(font, 0xFFFE);
      appendWord(font, 'C');
      appendWord(font, 0x0301);
    }
    if (glyph == 3) appendWord(font, 'A');
    appendWord(font, 0xFFFF);
  }
  return font;
}

// Two glyphs of 8 x 8 after a header of 36 bytes (4 more than the fields); the
// table in UTF-8: glyph 0 is ┼ and 'x', glyph 1 is 'y' then a sequence with 'z'.
Bytes psf2Font(std::uint32_t flags = 1) {
  Bytes font{0x72, 0xB5, 0x4A, 0x86};
  // In order: version, header size, flags, glyph count, bytes per glyph, height, width. With the 4
  // bytes before them they make 32, and the extra word below makes 36, so a parser that ignored
  // the header size would start the glyphs 4 bytes early.
  for (std::uint32_t field : {0u, 36u, flags, 2u, 8u, 8u, 8u}) appendDword(font, field);
  appendDword(font, 0);
  font.insert(font.end(), 8, 0x18);
  font.insert(font.end(), 8, 0x81);
  append(font, {0xE2, 0x94, 0xBC, 'x', 0xFF});
  append(font, {'y', 0xFE, 'z', 0xCC, 0x81, 0xFF});
  return font;
}

TEST(PsfFont, version1GlyphsAndSingleCharactersOfItsTable) {
  const auto font = parsePsf(psf1Font());
  EXPECT_EQ(font.width, 8);
  EXPECT_EQ(font.height, 8);
  ASSERT_EQ(font.glyphs.size(), 256u);
  EXPECT_EQ(font.glyphs[7], Bytes(8, 7));
  EXPECT_EQ(font.glyphFor.at('A'), 1u) << "the first glyph for a character counts";
  EXPECT_EQ(font.glyphFor.at(0x0391), 1u);
  EXPECT_EQ(font.glyphFor.at('B'), 2u);
  EXPECT_FALSE(font.glyphFor.contains('C')) << "characters of sequences are left out";
  EXPECT_FALSE(font.glyphFor.contains(0x0301));
}

TEST(PsfFont, version2HeaderSizeAndUtf8Table) {
  const auto font = parsePsf(psf2Font());
  ASSERT_EQ(font.glyphs.size(), 2u);
  EXPECT_EQ(font.glyphs[1], Bytes(8, 0x81));
  EXPECT_EQ(font.glyphFor.at(U'\u253C'), 0u);
  EXPECT_EQ(font.glyphFor.at('x'), 0u);
  EXPECT_EQ(font.glyphFor.at('y'), 1u);
  EXPECT_FALSE(font.glyphFor.contains('z'));
}

TEST(PsfFont, brokenFontsAreRefusedWithAReason) {
  Bytes cut1 = psf1Font();
  // Takes the last glyph's closing word and half of the one before it.
  cut1.resize(cut1.size() - 3);
  Bytes cut2 = psf2Font();
  // Ends inside the 36-byte header.
  cut2.resize(20);
  Bytes badUtf8 = psf2Font();
  // The table starts after the header and two glyphs of 8 bytes; 0x80 is a continuation byte and
  // cannot begin a UTF-8 character.
  badUtf8[36 + 16] = 0x80;
  Bytes noTable1 = psf1Font();
  noTable1[2] = 0;
  const std::pair<const char*, Bytes> cases[] = {
      {"empty", {}},
      {"not a font", {'h', 'e', 'l', 'l', 'o'}},
      {"version 1 cut short", cut1},
      {"version 2 cut short", cut2},
      {"version 1 without a table", noTable1},
      {"version 2 without a table", psf2Font(0)},
      {"broken UTF-8", badUtf8},
  };
  for (const auto& [name, bytes] : cases) EXPECT_THROW(parsePsf(bytes), PsfError) << name;
}

}  // namespace
