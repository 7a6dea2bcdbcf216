/*
 * Paints the whole text screen anew on every call: the background, then the lit pixels of each
 * cell's glyph, then the cursor on top. Nothing is kept between calls, so the result depends on
 * the grid and the cursor flag alone.
 */
#include "console/window/picture.h"

#include <algorithm>

#include "console/window/glyphs.h"

namespace console::window {

namespace {

constexpr std::array<std::uint32_t, 16> palette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

constexpr int cursorPixelRow = glyphPixels - 1;

void drawGlyph(const Glyph& glyph, int left, int top, Picture& picture) {
  for (int y = 0; y < glyphPixels; ++y) {
    for (int x = 0; x < glyphPixels; ++x) {
      if (pixelSet(glyph, x, y))
        picture.pixels[static_cast<std::size_t>((top + y) * pictureWidth + left + x)] = opaque | textColour;
    }
  }
}

void drawCursor(const TextGrid& grid, Picture& picture) {
  // While a wrap is due the cursor stands after column 40; it is shown on 40.
  const int column = std::min(grid.cursorColumn(), gridColumns);
  // Grid rows and columns count from 1, pixels from 0: with 8-pixel glyphs, row 25 starts at pixel
  // row 192 and its cursor fills row 199.
  const int top = (grid.cursorRow() - 1) * glyphPixels;
  const int left = (column - 1) * glyphPixels;
  auto row = picture.pixels.begin() + (top + cursorPixelRow) * pictureWidth + left;
  std::fill(row, row + glyphPixels, opaque | textColour);
}

}  // namespace

// Only the low four bits count, so no index can leave the table: 17 gives colour 1.
std::uint32_t paletteColour(int colour) { return palette[static_cast<std::size_t>(colour & 15)]; }

void renderGrid(const TextGrid& grid, bool cursorShown, Picture& picture) {
  // Must come before the glyphs, which leave their unlit pixels untouched.
  picture.pixels.fill(opaque | paletteColour(grid.background()));
  const GlyphFont& font = cp437Font();
  for (int row = 1; row <= gridRows; ++row) {
    for (int column = 1; column <= gridColumns; ++column) {
      drawGlyph(font[grid.cell(row, column)], (column - 1) * glyphPixels, (row - 1) * glyphPixels, picture);
    }
  }
  if (cursorShown) drawCursor(grid, picture);
}

}  // namespace console::window
