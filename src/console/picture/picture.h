#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

#include "console/text_grid.h"

namespace console::picture {

// The PC's 320 x 200 graphics screen that carries the 40 x 25 grid.
inline constexpr int pictureWidth = 320;
inline constexpr int pictureHeight = 200;

// Pixels as 0xAARRGGBB, row after row.
struct Picture {
  std::array<std::uint32_t, pictureWidth * pictureHeight> pixels{};

  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * pictureWidth + x)]; }
};

// The standard colour (0-15) as 0xRRGGBB: 0 black, 1 blue 0000AA, ..., 15 white.
std::uint32_t paletteColour(int colour);
inline constexpr std::uint32_t textColour = 0xFFFFFF;
inline constexpr std::uint32_t opaque = 0xFF000000;

// Draws the grid: white glyphs on the background colour, and the line input's
// cursor as an underline in its cell's last pixel row.
void renderGrid(const TextGrid& grid, bool cursorShown, Picture& picture);

// Cells first to last (1-based) of one row.
struct CellSpan {
  int row = 0;
  int firstColumn = 0;
  int lastColumn = 0;

  friend bool operator==(const CellSpan&, const CellSpan&) = default;
};

// The picture of a grid kept up to date cell by cell: each update redraws only
// the cells that differ from what the picture shows, and remembers them until
// the window has been given them, so that it copies only what changed.
class LivePicture {
 public:
  // Cheap when nothing changed; a new background redraws every cell.
  void update(const TextGrid& grid, bool cursorShown);
  // Every cell counts as changed, as for a window of a new size.
  void markAllChanged() { changed_.fill(allColumns()); }
  bool hasChanges() const;
  // The changed cells as runs along their rows, top to bottom; forgets them.
  std::vector<CellSpan> takeChanges();

  const Picture& picture() const { return picture_; }

 private:
  struct CursorCell {
    int row = 0;
    int column = 0;
    friend bool operator==(const CursorCell&, const CursorCell&) = default;
  };

  static std::bitset<gridColumns> allColumns() { return std::bitset<gridColumns>().set(); }

  Picture picture_;
  std::array<std::array<unsigned char, gridColumns>, gridRows> shown_{};
  // Nothing is drawn before the first update.
  std::optional<int> background_;
  std::optional<CursorCell> cursor_;
  std::array<std::bitset<gridColumns>, gridRows> changed_{};
};

}  // namespace console::picture
