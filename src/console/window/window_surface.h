#pragma once

#include <SDL.h>

#include "console/text_grid.h"
#include "console/picture/picture.h"
#include "console/picture/scaling.h"

namespace console::window {

// The lesson's picture in the window's own surface, scaled in software and
// copied to the screen by the cells that changed: no GPU renderer, so no GL
// driver is loaded and nothing runs between two changes.
class WindowSurface {
 public:
  WindowSurface() = default;
  ~WindowSurface() { detach(); }
  WindowSurface(const WindowSurface&) = delete;
  WindowSurface& operator=(const WindowSurface&) = delete;

  // False when the window has no surface to draw in.
  bool attach(SDL_Window* window);
  // Before the window closes; nothing is shown after.
  void detach();

  void update(const TextGrid& grid, bool cursorShown) { picture_.update(grid, cursorShown); }
  // The window's size changed: its surface is new, and all of it is to be drawn.
  void resized() { wholeWindow_ = true; }
  // The window was uncovered: the same pixels are to be shown again.
  void exposed() { reshow_ = true; }
  bool hasSomethingToShow() const { return window_ && (wholeWindow_ || reshow_ || picture_.hasChanges()); }
  void show();

 private:
  // The surface's pixels as a canvas, or a canvas of our own for surfaces of
  // another pixel format, converted when shown.
  bool canvasFor(SDL_Surface* surface, picture::Canvas& canvas);
  void showRects(SDL_Surface* surface, const std::vector<SDL_Rect>& rects);

  SDL_Window* window_ = nullptr;
  picture::LivePicture picture_;
  picture::PictureScaler scaler_;
  SDL_Surface* staging_ = nullptr;
  bool wholeWindow_ = true;
  bool reshow_ = false;
};

}  // namespace console::window
