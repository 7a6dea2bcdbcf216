#include "console/terminal/terminal_glyphs.h"

#include <array>
#include <utility>

#include "console/cp437.h"

namespace console {

namespace {

// Code page 437 against the VT100 line-drawing letters; double and mixed lines
// take the single line of the same shape.
constexpr std::array<std::pair<unsigned char, char>, 58> lineDrawing = {{
    {0xDA, 'l'}, {0xD5, 'l'}, {0xD6, 'l'}, {0xC9, 'l'},  // top left corners
    {0xBF, 'k'}, {0xB8, 'k'}, {0xB7, 'k'}, {0xBB, 'k'},  // top right
    {0xC0, 'm'}, {0xD4, 'm'}, {0xD3, 'm'}, {0xC8, 'm'},  // bottom left
    {0xD9, 'j'}, {0xBE, 'j'}, {0xBD, 'j'}, {0xBC, 'j'},  // bottom right
    {0xC3, 't'}, {0xC6, 't'}, {0xC7, 't'}, {0xCC, 't'},  // tees pointing right
    {0xB4, 'u'}, {0xB5, 'u'}, {0xB6, 'u'}, {0xB9, 'u'},  // pointing left
    {0xC1, 'v'}, {0xCF, 'v'}, {0xD0, 'v'}, {0xCA, 'v'},  // pointing up
    {0xC2, 'w'}, {0xD1, 'w'}, {0xD2, 'w'}, {0xCB, 'w'},  // pointing down
    {0xC5, 'n'}, {0xD8, 'n'}, {0xD7, 'n'}, {0xCE, 'n'},  // crosses
    {0xC4, 'q'}, {0xCD, 'q'}, {0xB3, 'x'}, {0xBA, 'x'},  // lines
    {0xB0, 'h'}, {0xB1, 'a'}, {0xB2, 'a'}, {0xDB, '0'},  // shades and the full block
    {0xF8, 'f'}, {0xF1, 'g'}, {0xF9, '~'}, {0xFA, '~'},  // degree, plus-minus, dots
    {0xF3, 'y'}, {0xF2, 'z'}, {0xE3, '{'}, {0x9C, '}'},  // less or equal, greater or equal, pi, pound
    {0x18, '-'}, {0x19, '.'}, {0x1A, '+'}, {0x1B, ','},  // arrows up, down, right, left
    {0x04, '`'}, {0xFE, '0'},                            // diamond, square
}};

}  // namespace

std::optional<char> lineDrawingLetter(unsigned char code) {
  for (const auto& [cp437, letter] : lineDrawing) {
    if (cp437 == code) return letter;
  }
  return std::nullopt;
}

TerminalGlyph terminalGlyph(unsigned char code, const std::function<bool(char32_t)>& localeShows,
                            const std::function<bool(char)>& terminalDraws) {
  const char32_t unicode = cp437ToUnicode(code);
  if (localeShows(unicode)) return {TerminalGlyph::Kind::character, unicode};
  if (const auto letter = lineDrawingLetter(code); letter && terminalDraws(*letter))
    return {TerminalGlyph::Kind::lineDrawing, static_cast<char32_t>(*letter)};
  return {TerminalGlyph::Kind::standIn, static_cast<char32_t>(cp437ToAscii(code))};
}

}  // namespace console
