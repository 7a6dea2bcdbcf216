/*
 * Turns the character grid into pixels, one 8 x 8 block a cell. renderGrid draws every cell;
 * LivePicture keeps what it last drew in shown_, cursor_ and background_, redraws only the cells
 * that differ and marks them in changed_. takeChanges hands those marks over as spans and clears
 * them, so marks from several updates gather until it is called. Both ways draw through drawCell.
 */
#include "console/picture/picture.h"

#include <algorithm>

#include "console/picture/glyphs.h"

namespace console::picture {

namespace {

constexpr std::array<std::uint32_t, 16> palette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

constexpr int cursorPixelRow = glyphPixels - 1;
// Glyphs and the cursor's underline share this one colour; only the background varies.
constexpr std::uint32_t lit = opaque | textColour;

// While a wrap is due the cursor stands after column 40; it is shown on 40.
int shownCursorColumn(const TextGrid& grid) { return std::min(grid.cursorColumn(), gridColumns); }

// A cell's 8 x 8 block: the background, the glyph over it, and the cursor's underline.
void drawCell(Picture& picture, int row, int column, unsigned char code, std::uint32_t background, bool underlined) {
  const Glyph& glyph = cp437Font()[code];
  // Rows and columns count from 1, pixels from 0: the cell at row 2, column 3 starts at pixel row
  // 8, pixel column 16.
  const int top = (row - 1) * glyphPixels;
  const int left = (column - 1) * glyphPixels;
  for (int y = 0; y < glyphPixels; ++y) {
    auto pixel = picture.pixels.begin() + (top + y) * pictureWidth + left;
    const bool underline = underlined && y == cursorPixelRow;
    for (int x = 0; x < glyphPixels; ++x, ++pixel) *pixel = underline || pixelSet(glyph, x, y) ? lit : background;
  }
}

std::uint32_t backgroundPixel(int colour) { return opaque | paletteColour(colour); }

bool rowUnchanged(const TextGrid& grid, int row, const std::array<unsigned char, gridColumns>& shown) {
  for (int column = 1; column <= gridColumns; ++column) {
    if (grid.cell(row, column) != shown[static_cast<std::size_t>(column - 1)]) return false;
  }
  return true;
}

}  // namespace

// The mask keeps the index inside the 16 entries: colour 17 gives entry 1.
std::uint32_t paletteColour(int colour) { return palette[static_cast<std::size_t>(colour & 15)]; }

void renderGrid(const TextGrid& grid, bool cursorShown, Picture& picture) {
  const std::uint32_t background = backgroundPixel(grid.background());
  for (int row = 1; row <= gridRows; ++row) {
    for (int column = 1; column <= gridColumns; ++column) {
      const bool underlined = cursorShown && row == grid.cursorRow() && column == shownCursorColumn(grid);
      drawCell(picture, row, column, grid.cell(row, column), background, underlined);
    }
  }
}

void LivePicture::update(const TextGrid& grid, bool cursorShown) {
  const std::optional<CursorCell> cursor =
      cursorShown ? std::optional<CursorCell>(CursorCell{grid.cursorRow(), shownCursorColumn(grid)}) : std::nullopt;
  // Compared before background_ is overwritten. A new background changes the pixels of cells whose
  // character stayed the same, so it switches off both shortcuts below.
  const bool newBackground = background_ != grid.background();
  background_ = grid.background();
  const std::uint32_t background = backgroundPixel(*background_);
  for (int row = 1; row <= gridRows; ++row) {
    auto& shownRow = shown_[static_cast<std::size_t>(row - 1)];
    // The row the cursor left is gone through as well as the one it is on now; with its characters
    // unchanged it would otherwise be skipped and keep the old underline.
    const bool cursorRow = (cursor && cursor->row == row) || (cursor_ && cursor_->row == row);
    if (!newBackground && !cursorRow && rowUnchanged(grid, row, shownRow)) continue;
    for (int column = 1; column <= gridColumns; ++column) {
      const unsigned char code = grid.cell(row, column);
      // An empty optional equals no cell, so a hidden cursor underlines nothing.
      const bool underlined = cursor == CursorCell{row, column};
      const bool wasUnderlined = cursor_ == CursorCell{row, column};
      unsigned char& shown = shownRow[static_cast<std::size_t>(column - 1)];
      if (!newBackground && shown == code && underlined == wasUnderlined) continue;
      shown = code;
      drawCell(picture_, row, column, code, background, underlined);
      changed_[static_cast<std::size_t>(row - 1)].set(static_cast<std::size_t>(column - 1));
    }
  }
  // Stored only after all rows are done, because each row is compared with the earlier cursor.
  cursor_ = cursor;
}

bool LivePicture::hasChanges() const {
  return std::any_of(changed_.begin(), changed_.end(), [](const auto& row) { return row.any(); });
}

std::vector<CellSpan> LivePicture::takeChanges() {
  std::vector<CellSpan> spans;
  for (int row = 1; row <= gridRows; ++row) {
    auto& changed = changed_[static_cast<std::size_t>(row - 1)];
    for (int column = 1; column <= gridColumns; ++column) {
      if (!changed.test(static_cast<std::size_t>(column - 1))) continue;
      // Neighbours join: changed columns 3, 4 and 7 become the spans 3 to 4 and 7 to 7. Without
      // the row test, column 4 would join a span that ended at column 3 of the row above.
      if (!spans.empty() && spans.back().row == row && spans.back().lastColumn == column - 1)
        spans.back().lastColumn = column;
      else
        spans.push_back({row, column, column});
    }
    changed.reset();
  }
  return spans;
}

}  // namespace console::picture
