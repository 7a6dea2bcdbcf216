/*
 * Paints the text picture into the window's SDL surface in software and puts the changed parts on
 * screen. Changes gather in picture_ until show() fetches the current surface, refits the scaler,
 * chooses where to paint and hands the painted rectangles to showRects. Every early return in
 * show() comes before the changes are taken and the flags cleared, so a failed attempt stays
 * pending for the next one.
 */
#include "console/window/window_surface.h"

#include <vector>

namespace console::window {

namespace {

// The pixel layout the scaler writes: 0x??RRGGBB in 32 bits.
bool takesPicturePixels(const SDL_Surface* surface) {
  const SDL_PixelFormat* format = surface->format;
  return format->BytesPerPixel == 4 && format->Rmask == 0xFF0000 && format->Gmask == 0x00FF00 &&
         format->Bmask == 0x0000FF;
}

picture::Canvas canvasOf(SDL_Surface* surface) {
  // SDL gives the pitch in bytes, the canvas counts in 32-bit pixels: 2560 bytes make a row step
  // of 640.
  return {static_cast<std::uint32_t*>(surface->pixels), surface->pitch / 4, surface->w, surface->h};
}

}  // namespace

bool WindowSurface::attach(SDL_Window* window) {
  window_ = window;
  wholeWindow_ = true;
  return SDL_GetWindowSurface(window_) != nullptr;
}

void WindowSurface::detach() {
  if (staging_) SDL_FreeSurface(staging_);
  staging_ = nullptr;
  window_ = nullptr;
}

bool WindowSurface::canvasFor(SDL_Surface* surface, picture::Canvas& canvas) {
  if (takesPicturePixels(surface)) {
    // A null staging_ tells show() and showRects that painting goes straight to the window.
    if (staging_) SDL_FreeSurface(staging_);
    staging_ = nullptr;
    canvas = canvasOf(surface);
    return true;
  }
  if (!staging_ || staging_->w != surface->w || staging_->h != surface->h) {
    if (staging_) SDL_FreeSurface(staging_);
    staging_ = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_RGB888);
    if (!staging_) return false;
    // The new staging surface holds no earlier cells, so painting only the changes would leave
    // gaps.
    wholeWindow_ = true;
  }
  canvas = canvasOf(staging_);
  return true;
}

void WindowSurface::show() {
  if (!window_) return;
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (!surface) return;
  if (surface->w != scaler_.outputWidth() || surface->h != scaler_.outputHeight()) {
    scaler_ = picture::PictureScaler(surface->w, surface->h);
    wholeWindow_ = true;
  }
  picture::Canvas canvas;
  if (!canvasFor(surface, canvas)) return;
  // A surface that must be locked has its pixels only while it is.
  const bool locked = !staging_ && SDL_MUSTLOCK(surface);
  if (locked && SDL_LockSurface(surface) != 0) return;
  // Locking may move the pixels, so the canvas is taken again.
  if (locked) canvas = canvasOf(surface);

  std::vector<SDL_Rect> rects;
  if (wholeWindow_) {
    // The full repaint covers these changes; taking them keeps the next show() from painting them
    // twice.
    picture_.takeChanges();
    scaler_.paintAll(picture_.picture(), canvas);
    rects.push_back({0, 0, surface->w, surface->h});
  } else {
    for (const picture::CellSpan& cells : picture_.takeChanges()) {
      const picture::PictureRect changed = scaler_.outputOf(cells);
      if (changed.width < 1 || changed.height < 1) continue;
      scaler_.paint(picture_.picture(), changed, canvas);
      rects.push_back({changed.x, changed.y, changed.width, changed.height});
    }
  }
  if (locked) SDL_UnlockSurface(surface);
  showRects(surface, rects);
  wholeWindow_ = false;
  reshow_ = false;
}

void WindowSurface::showRects(SDL_Surface* surface, const std::vector<SDL_Rect>& rects) {
  if (staging_) {
    // SDL writes the clipped rectangle back through the destination, so each blit gets its own
    // copy.
    for (SDL_Rect rect : rects) SDL_BlitSurface(staging_, &rect, surface, &rect);
  }
  if (reshow_ || wholeWindow_) {
    SDL_UpdateWindowSurface(window_);
  } else if (!rects.empty()) {
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size()));
  }
}

}  // namespace console::window
