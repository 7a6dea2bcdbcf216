/*
 * Fits the 320 x 200 picture into a window: picks the window's size, centres a 4:3 area in the
 * output and resamples the picture into it. The constructor does the position arithmetic once per
 * axis, filling a table from output pixels to blended picture pixels and one back. Painting looks
 * up the first; outputOf uses the second to turn cells into a rectangle for paint.
 */
#include "console/picture/scaling.h"

#include <algorithm>

#include "console/picture/glyphs.h"
#include "console/picture/picture.h"

namespace console::picture {

namespace {

// Below the work area's top, a window manager's title bar and frame: 40 pixels
// holds those of the usual desktops, so that a 1366 x 768 one takes factor 3.
constexpr int windowFrameAllowance = 40;
constexpr std::uint32_t fullWeight = 256;
constexpr std::uint32_t black = opaque;

int wholeFactorAtLeast(int size, int unit) { return std::max(1, (size + unit - 1) / unit); }

// a and b mixed, b weighing w out of 256; two channels at a time.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t w) {
  // Each 8-bit channel has a 16-bit lane, so the largest sum, 255 * 256 + 128 = 65408, cannot
  // carry into its neighbour. The halves round to nearest, and w = 0 returns a exactly.
  constexpr std::uint32_t lanes = 0x00FF00FF;
  constexpr std::uint32_t halves = 0x00800080;
  const std::uint32_t v = fullWeight - w;
  const std::uint32_t redBlue = ((a & lanes) * v + (b & lanes) * w + halves) >> 8 & lanes;
  const std::uint32_t alphaGreen = ((a >> 8 & lanes) * v + (b >> 8 & lanes) * w + halves) >> 8 & lanes;
  return redBlue | alphaGreen << 8;
}

}  // namespace

int windowScale(int usableWidth, int usableHeight) {
  // A usable height under 280 divides to 0 or less; the outer max still gives factor 1.
  return std::max(1, std::min(usableWidth / aspectWidth, (usableHeight - windowFrameAllowance) / aspectHeight));
}

PictureRect letterbox(int outputWidth, int outputHeight) {
  if (outputWidth < 1 || outputHeight < 1) return {};
  PictureRect area;
  // Cross-multiplied to compare ratios without fractions: 1920 x 1080 gives 460800 > 345600, so
  // the height fills and the area is 1440 x 1080 at x = 240.
  if (outputWidth * aspectHeight > outputHeight * aspectWidth) {
    area.height = outputHeight;
    area.width = outputHeight * aspectWidth / aspectHeight;
  } else {
    area.width = outputWidth;
    area.height = outputWidth * aspectHeight / aspectWidth;
  }
  area.x = (outputWidth - area.width) / 2;
  area.y = (outputHeight - area.height) / 2;
  return area;
}

Prescale prescaleFor(const PictureRect& area) {
  return {wholeFactorAtLeast(area.width, pictureWidth), wholeFactorAtLeast(area.height, pictureHeight)};
}

PictureScaler::PictureScaler(int outputWidth, int outputHeight)
    : outputWidth_(std::max(0, outputWidth)), outputHeight_(std::max(0, outputHeight)),
      area_(letterbox(outputWidth, outputHeight)) {
  const Prescale by = prescaleFor(area_);
  columns_ = axisFor(pictureWidth, area_.width, by.x);
  rows_ = axisFor(pictureHeight, area_.height, by.y);
}

// Linear filtering samples the enlarged picture at each output pixel's centre,
// half a pixel in from the enlarged pixels' corners, clamped at the edges.
PictureScaler::Axis PictureScaler::axisFor(int pictureSize, int outputSize, int factor) {
  Axis axis;
  axis.reach.resize(static_cast<std::size_t>(pictureSize));
  const long long enlarged = static_cast<long long>(pictureSize) * factor;
  const long long lastEnlarged = enlarged - 1;
  for (int out = 0; out < outputSize; ++out) {
    // (out + 1/2) * enlarged / outputSize - 1/2, to the nearest 256th of an enlarged pixel.
    const long long position = (((2LL * out + 1) * enlarged - outputSize) * fullWeight + outputSize) / (2LL * outputSize);
    // The position is not negative, as the factor was rounded up and enlarged is at least
    // outputSize. From 320 to 1440 by factor 5, output pixel 4 has position 1152: enlarged pixels
    // 4 and 5, so picture pixels 0 and 1 at weight 128.
    const long long near = std::clamp(position / fullWeight, 0LL, lastEnlarged);
    const long long far = std::min(near + 1, lastEnlarged);
    Tap tap{static_cast<int>(near / factor), static_cast<int>(far / factor),
            static_cast<std::uint32_t>(position % fullWeight)};
    // Within one picture pixel there is nothing to blend, and weight 0 lets paint skip the lower
    // row.
    if (tap.first == tap.second) tap.weight = 0;
    axis.taps.push_back(tap);
    for (const int pixel : {tap.first, tap.second}) {
      Reach& reach = axis.reach[static_cast<std::size_t>(pixel)];
      // Output pixels come in rising order, so first is set once, while the range is still empty
      // (0 to -1).
      if (reach.last < reach.first) reach.first = out;
      reach.last = out;
    }
  }
  return axis;
}

PictureRect PictureScaler::outputOf(const CellSpan& cells) const {
  // One side alone can be 0 (a 1 x 1 output gives a 1 x 0 area), and a default-constructed scaler
  // has no reach entries to index.
  if (area_.width < 1 || area_.height < 1) return {};
  const Reach& left = columns_.reach[static_cast<std::size_t>((cells.firstColumn - 1) * glyphPixels)];
  const Reach& right = columns_.reach[static_cast<std::size_t>(cells.lastColumn * glyphPixels - 1)];
  const Reach& top = rows_.reach[static_cast<std::size_t>((cells.row - 1) * glyphPixels)];
  const Reach& bottom = rows_.reach[static_cast<std::size_t>(cells.row * glyphPixels - 1)];
  return {area_.x + left.first, area_.y + top.first, right.last - left.first + 1, bottom.last - top.first + 1};
}

void PictureScaler::paintAll(const Picture& picture, Canvas& canvas) const {
  for (int y = 0; y < canvas.height; ++y) {
    std::uint32_t* row = canvas.pixels + static_cast<std::ptrdiff_t>(y) * canvas.pitch;
    std::fill(row, row + canvas.width, black);
  }
  paint(picture, area_, canvas);
}

void PictureScaler::paint(const Picture& picture, const PictureRect& rect, Canvas& canvas) const {
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    // Taps count from the area's edge, so a rect outside the area would index past the tables.
    const Tap& down = rows_.taps[static_cast<std::size_t>(y - area_.y)];
    const std::uint32_t* upper = &picture.pixels[static_cast<std::size_t>(down.first * pictureWidth)];
    const std::uint32_t* lower = &picture.pixels[static_cast<std::size_t>(down.second * pictureWidth)];
    std::uint32_t* out = canvas.pixels + static_cast<std::ptrdiff_t>(y) * canvas.pitch + rect.x;
    for (int x = rect.x; x < rect.x + rect.width; ++x, ++out) {
      const Tap& across = columns_.taps[static_cast<std::size_t>(x - area_.x)];
      const std::uint32_t above = mix(upper[across.first], upper[across.second], across.weight);
      *out = down.weight == 0 ? above : mix(above, mix(lower[across.first], lower[across.second], across.weight), down.weight);
    }
  }
}

}  // namespace console::picture
