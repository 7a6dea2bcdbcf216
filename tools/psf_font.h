#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <stdexcept>
#include <vector>

namespace velmora_tools {

struct PsfError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A Linux console font (PSF version 1 or 2): its glyph bitmaps, one row of
// bytes after another with the leftmost pixel in the top bit, and the Unicode
// characters each glyph draws.
struct PsfFont {
  int width = 0;
  int height = 0;
  std::vector<std::vector<std::uint8_t>> glyphs;
  std::map<char32_t, std::size_t> glyphFor;
};

// Throws PsfError on anything that is not a whole PSF font with a Unicode table.
PsfFont parsePsf(std::span<const std::uint8_t> bytes);

}  // namespace velmora_tools
