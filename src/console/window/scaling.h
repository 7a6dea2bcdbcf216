#pragma once

namespace console::window {

// The PC's monitor showed the 320 x 200 picture at 4:3: 320 x 240 at factor 1.
inline constexpr int aspectWidth = 320;
inline constexpr int aspectHeight = 240;

struct PictureRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

// The whole factor k for a window of 320k x 240k that fits the usable desktop,
// leaving room for the window's title bar and frame; at least 1.
int windowScale(int usableWidth, int usableHeight);

// The largest 4:3 area of the window's drawable size, centred; the rest stays black.
PictureRect letterbox(int outputWidth, int outputHeight);

// Whole factors per axis to enlarge the picture by before its smooth final
// scaling to `area`, so that every pixel keeps a crisp, even block.
struct Prescale {
  int x = 1;
  int y = 1;

  friend bool operator==(const Prescale&, const Prescale&) = default;
};
Prescale prescaleFor(const PictureRect& area);

}  // namespace console::window
