#pragma once

#include <array>
#include <cstdint>

#include "console/text_grid.h"

namespace console::window {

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

}  // namespace console::window
