#include "console/window/x_display.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <array>

namespace console::window {

namespace {

// Xlib calls this first for any connection that breaks, then the connection's
// exit handler. Xlib's own prints a line and ends the process here; this one
// leaves the ending to the exit handler, which ends it for every connection
// but the window's.
int leaveItToTheExitHandler(Display*) { return 0; }

int dropProtocolError(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::unique_ptr<XDisplay> XDisplay::of(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display) return nullptr;
  return std::unique_ptr<XDisplay>(new XDisplay(info.info.x11.display));
}

XDisplay::XDisplay(Display* display) : display_(display) {
  XSetIOErrorExitHandler(display_, noteLost, this);
  previousHandler_ = XSetIOErrorHandler(leaveItToTheExitHandler);
  previousErrorHandler_ = reinterpret_cast<void (*)()>(XSetErrorHandler(dropProtocolError));
}

XDisplay::~XDisplay() {
  XSetErrorHandler(reinterpret_cast<XErrorHandler>(previousErrorHandler_));
  XSetIOErrorHandler(previousHandler_);
}

// Returning goes back into Xlib, which answers every later call on the
// connection with nothing; the lesson stops talking to it at its next wait.
void XDisplay::noteLost(Display*, void* self) { static_cast<XDisplay*>(self)->lost_ = true; }

void XDisplay::waitForEvent(int alsoWatched, std::optional<int> timeoutMs) {
  if (lost_) return;
  // Events Xlib has read already are no longer on the connection; XPending also sends what is buffered.
  if (XPending(display_) > 0 || lost_) return;
  std::array<pollfd, 2> watched = {{{ConnectionNumber(display_), POLLIN, 0}, {alsoWatched, POLLIN, 0}}};
  poll(watched.data(), watched.size(), timeoutMs.value_or(-1));
}

}  // namespace console::window
