/*
 * Turns a screenshot of the window back into text. readBack samples one screen pixel for each PC
 * pixel, readRow matches the 8 x 8 cells against the font, and showsText searches the rows one at
 * a time, so a text that runs over two rows is not found.
 */
#include "window_reading.h"

#include <algorithm>

#include "console/picture/glyphs.h"
#include "console/picture/scaling.h"

namespace velmora_test {

namespace {

namespace pix = console::picture;

// The largest difference allowed in each colour channel: 24 still passes, 25 does not.
constexpr int closeEnough = 0x18;

bool near(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16}) {
    const int difference = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (difference > closeEnough || difference < -closeEnough) return false;
  }
  return true;
}

}  // namespace

ReadBack readBack(const Screenshot& shot, int background) {
  const pix::PictureRect area = pix::letterbox(shot.width, shot.height);
  const std::uint32_t backgroundRgb = pix::paletteColour(background);
  ReadBack seen;
  // Without a picture area there is nothing to sample; the result has no pixel lit.
  if (area.width < 1) return seen;
  for (int y = 0; y < pix::pictureHeight; ++y) {
    for (int x = 0; x < pix::pictureWidth; ++x) {
      // At a width of 640, x = 0 samples column 1 and x = 319 column 639 of the area, so the last
      // sample still lies inside it.
      const int sx = area.x + (2 * x + 1) * area.width / (2 * pix::pictureWidth);
      const int sy = area.y + (2 * y + 1) * area.height / (2 * pix::pictureHeight);
      const std::uint32_t pixel = shot.at(sx, sy);
      seen.lit[static_cast<std::size_t>(y * pix::pictureWidth + x)] = near(pixel, pix::textColour);
      seen.exactBackground += pixel == backgroundRgb;
      seen.unclear += !near(pixel, pix::textColour) && !near(pixel, backgroundRgb);
    }
  }
  return seen;
}

std::string readRow(const ReadBack& seen, int row) {
  const pix::GlyphFont& font = pix::cp437Font();
  std::string text;
  for (int column = 1; column <= console::gridColumns; ++column) {
    pix::Glyph glyph{};
    for (int y = 0; y < pix::glyphPixels; ++y) {
      for (int x = 0; x < pix::glyphPixels; ++x) {
        // The leftmost pixel is the top bit: x = 0 sets 0x80 and x = 7 sets 0x01.
        if (seen.at((column - 1) * 8 + x, (row - 1) * 8 + y))
          glyph[y] = static_cast<std::uint8_t>(glyph[y] | 0x80 >> x);
      }
    }
    // No match gives the font's size and so a '?'. The blank glyph is found first at code 0, which
    // is read as a space.
    const auto code = std::find(font.begin(), font.end(), glyph) - font.begin();
    text += code < 256 ? static_cast<char>(code == 0 ? ' ' : code) : '?';
  }
  return text;
}

bool showsText(const Screenshot& shot, int background, const std::string& text) {
  const ReadBack seen = readBack(shot, background);
  for (int row = 1; row <= console::gridRows; ++row) {
    if (readRow(seen, row).find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace velmora_test
