#pragma once

#include <string>
#include <vector>

#include "console/picture/picture.h"
#include "x_session.h"

namespace velmora_test {

// The window's pixels taken back to the PC's 320 x 200, each sampled at the
// middle of its block of the letterboxed picture.
struct ReadBack {
  std::vector<bool> lit = std::vector<bool>(console::picture::pictureWidth * console::picture::pictureHeight);
  int exactBackground = 0;
  int unclear = 0;

  bool at(int x, int y) const { return lit[static_cast<std::size_t>(y * console::picture::pictureWidth + x)]; }
};

ReadBack readBack(const Screenshot& shot, int background);

// Reads a row of text back from the pixels by the font's glyphs; '?' where none fits.
std::string readRow(const ReadBack& seen, int row);

// Whether some row of the screenshot shows the text, on this background colour.
bool showsText(const Screenshot& shot, int background, const std::string& text);

}  // namespace velmora_test
