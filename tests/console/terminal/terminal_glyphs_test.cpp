/*
 * Checks how a code page 437 character is chosen for a terminal that may not be able to show it.
 * terminalGlyph() gets the code and two questions as functions, what the locale can show and what
 * the terminal can draw, so simple fakes take the place of real terminals here.
 */
#include "console/terminal/terminal_glyphs.h"

#include <gtest/gtest.h>

#include <ostream>

namespace console {

void PrintTo(const TerminalGlyph& glyph, std::ostream* out) {
  // Indexed by the value of Kind, so the names must stay in the order of its enumerators, with one
  // for each.
  constexpr const char* kinds[] = {"character", "line drawing", "stand-in"};
  *out << kinds[static_cast<int>(glyph.kind)] << " U+" << std::hex << static_cast<unsigned>(glyph.character);
}

}  // namespace console

namespace {

using namespace console;
using Kind = TerminalGlyph::Kind;

// What the character sets of three locales can show.
bool utf8Shows(char32_t) { return true; }
// The gap from 0x7F to 0x9F holds DEL and the C1 controls, which show nothing.
bool latin1Shows(char32_t c) { return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF); }
bool asciiShows(char32_t c) { return c >= 0x20 && c < 0x7F; }
bool hasLineDrawing(char) { return true; }
bool noLineDrawing(char) { return false; }

TEST(TerminalGlyphs, theCharacterThenTheTerminalsLineDrawingThenAnAsciiStandIn) {
  struct Case {
    const char* name;
    unsigned char code;
    bool (*localeShows)(char32_t);
    bool (*terminalDraws)(char);
    TerminalGlyph glyph;
  };
  // Code 0xC5 is U+253C, beyond the last Latin-1 character U+00FF, so there it falls through to
  // the line-drawing letter n, and without line drawing to a plus. Double lines share the letters
  // of single ones: 0xCE also gives n. The degree sign shows all three steps, from U+00B0 through
  // f to the letter o.
  const Case cases[] = {
      {"the target's cross in UTF-8", 0xC5, utf8Shows, hasLineDrawing, {Kind::character, U'\u253C'}},
      {"the cross in Latin-1", 0xC5, latin1Shows, hasLineDrawing, {Kind::lineDrawing, 'n'}},
      {"the cross in Latin-1 without line drawing", 0xC5, latin1Shows, noLineDrawing, {Kind::standIn, '+'}},
      {"the cross in ASCII", 0xC5, asciiShows, hasLineDrawing, {Kind::lineDrawing, 'n'}},
      {"a double cross in ASCII", 0xCE, asciiShows, hasLineDrawing, {Kind::lineDrawing, 'n'}},
      {"a double corner in ASCII", 0xC9, asciiShows, hasLineDrawing, {Kind::lineDrawing, 'l'}},
      {"C cedilla in Latin-1", 0x80, latin1Shows, hasLineDrawing, {Kind::character, U'\u00C7'}},
      {"C cedilla in ASCII", 0x80, asciiShows, hasLineDrawing, {Kind::standIn, 'C'}},
      {"the degree sign in Latin-1", 0xF8, latin1Shows, hasLineDrawing, {Kind::character, U'\u00B0'}},
      {"the degree sign in ASCII", 0xF8, asciiShows, hasLineDrawing, {Kind::lineDrawing, 'f'}},
      {"the degree sign in ASCII without line drawing", 0xF8, asciiShows, noLineDrawing, {Kind::standIn, 'o'}},
      {"a half shade in ASCII", 0xB1, asciiShows, hasLineDrawing, {Kind::lineDrawing, 'a'}},
      {"a letter anywhere", 'A', asciiShows, noLineDrawing, {Kind::character, U'A'}},
      {"the bell glyph in ASCII", 7, asciiShows, hasLineDrawing, {Kind::standIn, '*'}},
  };
  for (const auto& c : cases) EXPECT_EQ(terminalGlyph(c.code, c.localeShows, c.terminalDraws), c.glyph) << c.name;
}

TEST(TerminalGlyphs, everyBoxDrawingCharacterHasALineDrawingLetter) {
  // The range is the forty single, double and mixed line characters of code page 437. A gap among
  // them would break a frame in terminals whose character set lacks these characters.
  for (int code = 0xB3; code <= 0xDA; ++code) {
    EXPECT_TRUE(lineDrawingLetter(static_cast<unsigned char>(code))) << std::hex << code;
  }
  EXPECT_FALSE(lineDrawingLetter('A'));
  EXPECT_FALSE(lineDrawingLetter(0x80));
}

}  // namespace
