#pragma once

#include <functional>
#include <optional>

namespace console {

// How the terminal shows one code page 437 character of the grid.
struct TerminalGlyph {
  enum class Kind { character, lineDrawing, standIn };
  Kind kind = Kind::standIn;
  // The Unicode character, the letter of the VT100 line-drawing set, or the ASCII stand-in.
  char32_t character = ' ';

  friend bool operator==(const TerminalGlyph&, const TerminalGlyph&) = default;
};

// The letter of the VT100 line-drawing set (ncurses' ACS) that comes closest to a
// code page 437 character: its corners, tees and lines, single or double, shades
// and a few signs.
std::optional<char> lineDrawingLetter(unsigned char code);

// The character itself where the locale's character set can show it, else the
// terminal's line drawing where the terminal has it, else an ASCII stand-in.
TerminalGlyph terminalGlyph(unsigned char code, const std::function<bool(char32_t)>& localeShows,
                            const std::function<bool(char)>& terminalDraws);

}  // namespace console
