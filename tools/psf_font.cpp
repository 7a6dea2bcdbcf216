/*
 * Turns the bytes of a PSF console font into glyph bitmaps and a map from characters to glyph
 * indexes. parsePsf picks the version by its magic bytes and hands one Reader to that version's
 * parser, which takes the header, the bitmaps and the Unicode table in file order. The Reader's
 * position is the state they share, and the table's entries are matched to glyphs by order alone,
 * so each entry must be read to its end. Running out of bytes throws, so a caller never gets a
 * partly filled font.
 */
#include "psf_font.h"

#include <algorithm>

namespace velmora_tools {

namespace {

constexpr std::uint8_t psf1Magic[] = {0x36, 0x04};
constexpr std::uint8_t psf2Magic[] = {0x72, 0xB5, 0x4A, 0x86};
constexpr std::uint8_t psf1Has512 = 0x01;
constexpr std::uint8_t psf1HasTable = 0x02;
constexpr std::uint8_t psf1HasSequences = 0x04;
constexpr std::uint16_t psf1Separator = 0xFFFF;
constexpr std::uint16_t psf1SequenceStart = 0xFFFE;
constexpr std::uint32_t psf2HasTable = 0x01;
constexpr std::uint8_t psf2Separator = 0xFF;
constexpr std::uint8_t psf2SequenceStart = 0xFE;

// Keeps at_ no greater than the size of the bytes, which it views without owning. A seek to the
// very end is allowed; only a later read then fails.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  void seek(std::size_t offset) {
    if (offset > bytes_.size()) throw PsfError("the font file is cut short");
    at_ = offset;
  }
  std::uint8_t byte() {
    need(1);
    return bytes_[at_++];
  }
  std::uint16_t word() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
  std::uint32_t dword() {
    const std::uint32_t low = word();
    return low | static_cast<std::uint32_t>(word()) << 16;
  }
  std::vector<std::uint8_t> take(std::size_t count) {
    need(count);
    std::vector<std::uint8_t> out(bytes_.begin() + static_cast<std::ptrdiff_t>(at_),
                                  bytes_.begin() + static_cast<std::ptrdiff_t>(at_ + count));
    at_ += count;
    return out;
  }

 private:
  void need(std::size_t count) const {
    // Subtracting cannot wrap because at_ never passes the end, whereas at_ + count could overflow
    // with a huge count from a header.
    if (bytes_.size() - at_ < count) throw PsfError("the font file is cut short");
  }

  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

bool startsWith(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

void readGlyphs(Reader& in, PsfFont& font, std::size_t count, std::size_t glyphBytes) {
  for (std::size_t i = 0; i < count; ++i) font.glyphs.push_back(in.take(glyphBytes));
}

// Only a glyph's single characters count; the sequences after the marker are
// combinations the grid never shows.
void mapCharacter(PsfFont& font, char32_t character, std::size_t glyph) {
  // try_emplace keeps the first glyph when several claim the same character.
  font.glyphFor.try_emplace(character, glyph);
}

PsfFont parsePsf1(Reader& in) {
  in.seek(2);
  const std::uint8_t mode = in.byte();
  PsfFont font;
  font.width = 8;
  font.height = in.byte();
  if (!(mode & (psf1HasTable | psf1HasSequences))) throw PsfError("the font has no Unicode table");
  // Rows are 8 pixels wide, one byte each, so a glyph takes as many bytes as it has rows.
  readGlyphs(in, font, mode & psf1Has512 ? 512 : 256, static_cast<std::size_t>(font.height));
  for (std::size_t glyph = 0; glyph < font.glyphs.size(); ++glyph) {
    bool inSequences = false;
    // Once a sequence starts, the rest of this glyph's entry is skipped up to the separator: 0041
    // FFFE 0041 0301 FFFF maps only 0041.
    for (std::uint16_t entry = in.word(); entry != psf1Separator; entry = in.word()) {
      if (entry == psf1SequenceStart) inSequences = true;
      else if (!inSequences) mapCharacter(font, entry, glyph);
    }
  }
  return font;
}

char32_t readUtf8(Reader& in, std::uint8_t lead) {
  int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (lead >= 0x80 && more == 0) throw PsfError("the Unicode table holds a broken UTF-8 sequence");
  // The mask drops the length bits of the lead byte. For C3 A9, more is 1, C3 & 3F leaves 3, and 3
  // << 6 | 29 gives E9.
  char32_t c = lead & (0x7F >> more);
  for (; more > 0; --more) {
    const std::uint8_t next = in.byte();
    if ((next & 0xC0) != 0x80) throw PsfError("the Unicode table holds a broken UTF-8 sequence");
    c = c << 6 | (next & 0x3F);
  }
  return c;
}

PsfFont parsePsf2(Reader& in) {
  in.seek(4);
  in.dword();  // version
  const std::uint32_t headerSize = in.dword();
  const std::uint32_t flags = in.dword();
  const std::uint32_t count = in.dword();
  const std::uint32_t glyphBytes = in.dword();
  PsfFont font;
  font.height = static_cast<int>(in.dword());
  font.width = static_cast<int>(in.dword());
  if (!(flags & psf2HasTable)) throw PsfError("the font has no Unicode table");
  // Rows are padded to whole bytes: a 12 x 24 glyph needs 2 * 24 = 48.
  if (font.width < 1 || font.height < 1 || glyphBytes != static_cast<std::uint32_t>((font.width + 7) / 8 * font.height))
    throw PsfError("the font header's glyph size does not add up");
  // The bitmaps start where the header says it ends, which may lie beyond the fields read above.
  in.seek(headerSize);
  readGlyphs(in, font, count, glyphBytes);
  for (std::size_t glyph = 0; glyph < font.glyphs.size(); ++glyph) {
    bool inSequences = false;
    // The bytes FF and FE never occur in UTF-8, so they can be tested before decoding.
    for (std::uint8_t lead = in.byte(); lead != psf2Separator; lead = in.byte()) {
      if (lead == psf2SequenceStart) {
        inSequences = true;
        continue;
      }
      // Characters inside sequences are decoded too, to move past them, so a broken one there also
      // throws.
      const char32_t c = readUtf8(in, lead);
      if (!inSequences) mapCharacter(font, c, glyph);
    }
  }
  return font;
}

}  // namespace

PsfFont parsePsf(std::span<const std::uint8_t> bytes) {
  Reader in(bytes);
  if (startsWith(bytes, psf2Magic)) return parsePsf2(in);
  if (startsWith(bytes, psf1Magic)) return parsePsf1(in);
  throw PsfError("not a PSF console font");
}

}  // namespace velmora_tools
