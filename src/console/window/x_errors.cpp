/*
 * Installs a do-nothing Xlib error handler, but only once SDL's video runs on X11; before video
 * starts the driver name is null.
 */
#include "console/window/x_errors.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <string_view>

namespace console::window {

namespace {

int dropProtocolError(Display*, XErrorEvent*) { return 0; }

}  // namespace

void keepXProtocolErrorsFromEndingTheRun() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver && std::string_view(driver) == "x11") XSetErrorHandler(dropProtocolError);
}

}  // namespace console::window
