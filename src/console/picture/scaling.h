#pragma once

#include <cstdint>
#include <vector>

namespace console::picture {

struct Picture;
struct CellSpan;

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

// Pixels as 0xAARRGGBB in rows of `pitch` pixels: the window's own surface.
struct Canvas {
  std::uint32_t* pixels = nullptr;
  int pitch = 0;
  int width = 0;
  int height = 0;
};

// The picture on an output of a given size, scaled in software: enlarged by
// the whole factors of prescaleFor, then filtered linearly down to the
// letterbox, so that each output pixel blends at most two picture pixels
// along each axis. The tables are made once per output size.
class PictureScaler {
 public:
  PictureScaler() = default;
  PictureScaler(int outputWidth, int outputHeight);

  int outputWidth() const { return outputWidth_; }
  int outputHeight() const { return outputHeight_; }
  const PictureRect& area() const { return area_; }

  // The output pixels that show these cells, with the blended edges they share with their neighbours.
  PictureRect outputOf(const CellSpan& cells) const;
  // The letterbox's bars black and the whole picture in the area.
  void paintAll(const Picture& picture, Canvas& canvas) const;
  // The output pixels of `rect`, which lies in the area, from the picture.
  void paint(const Picture& picture, const PictureRect& rect, Canvas& canvas) const;

 private:
  // An output pixel along one axis: the two picture pixels it blends and the
  // weight of the second out of 256.
  struct Tap {
    int first = 0;
    int second = 0;
    std::uint32_t weight = 0;
  };
  // The output pixels, from the area's edge, that a picture pixel reaches.
  struct Reach {
    int first = 0;
    int last = -1;
  };
  struct Axis {
    std::vector<Tap> taps;
    std::vector<Reach> reach;
  };
  static Axis axisFor(int pictureSize, int outputSize, int factor);

  int outputWidth_ = 0;
  int outputHeight_ = 0;
  PictureRect area_;
  Axis columns_;
  Axis rows_;
};

}  // namespace console::picture
