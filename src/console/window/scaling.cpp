/*
 * Sizes the window and fits the picture into it in whole numbers, so a division drops its
 * remainder unless it is rounded up on purpose.
 */
#include "console/window/scaling.h"

#include <algorithm>

#include "console/window/picture.h"

namespace console::window {

namespace {

constexpr int windowFrameAllowance = 64;

// Rounds up: 321 over 320 gives 2, and a size of 0 still gives 1.
int wholeFactorAtLeast(int size, int unit) { return std::max(1, (size + unit - 1) / unit); }

}  // namespace

int windowScale(int usableWidth, int usableHeight) {
  // 1920 x 1080 gives the smaller of 6 and 1016 / 240 = 4, so 4.
  return std::max(1, std::min(usableWidth / aspectWidth, (usableHeight - windowFrameAllowance) / aspectHeight));
}

PictureRect letterbox(int outputWidth, int outputHeight) {
  if (outputWidth < 1 || outputHeight < 1) return {};
  PictureRect area;
  // Cross-multiplying compares the ratios without division: 1920 x 1080 is wider than 4:3, so the
  // height stays, the width becomes 1440 and x 240.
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

}  // namespace console::window
