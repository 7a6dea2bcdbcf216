#pragma once

namespace console::window {

// Xlib's own answer to an X protocol error is to print it and end the process,
// which would take the student's lesson with it. SDL 2.26 can send its wake-up
// to a window that has just gone, which the X server refuses with BadWindow:
// such errors are dropped and the lesson goes on. Does nothing outside X11.
void keepXProtocolErrorsFromEndingTheRun();

}  // namespace console::window
