#pragma once

#include <SDL.h>

#include <atomic>
#include <memory>
#include <optional>

struct _XDisplay;

namespace console::window {

// The X connection of a window SDL draws through X11. When the connection
// breaks (the desktop session ends, the X server goes) Xlib would end the
// process at once, losing the lesson; here the loss is noted instead, and the
// run ends as at a hang-up. Nothing may talk to the display after that.
//
// The window waits for events here rather than in SDL's wait, which is woken
// through a second connection of SDL's own whose loss would end the process.
//
// A protocol error (SDL 2.26 may send an event to a window that has just gone,
// which the server refuses with BadWindow) would end the process through
// Xlib's own error handler too; such errors are dropped and the lesson goes on.
class XDisplay {
 public:
  // Nothing when the window is not on X11. Takes over Xlib's error handlers,
  // so it comes after SDL has opened its video.
  static std::unique_ptr<XDisplay> of(SDL_Window* window);
  // Gives Xlib's error handlers back; after SDL_Quit when the display was not lost.
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  bool lost() const { return lost_; }
  // Blocks until the display has something for SDL to read, `alsoWatched`
  // becomes readable or `timeoutMs` passes (none: no end).
  void waitForEvent(int alsoWatched, std::optional<int> timeoutMs);

 private:
  explicit XDisplay(_XDisplay* display);
  static void noteLost(_XDisplay* display, void* self);

  _XDisplay* display_;
  int (*previousHandler_)(_XDisplay*) = nullptr;
  // Xlib's own type, which cannot be named without its header: only kept and given back.
  void (*previousErrorHandler_)() = nullptr;
  std::atomic<bool> lost_ = false;
};

}  // namespace console::window
