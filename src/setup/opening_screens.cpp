#include "setup/opening_screens.h"

// Placeholder until the screen is built.
namespace setup {

frame::Screen capsLockNotice(frame::Lesson&) { return frame::Screen::titleScreen; }
frame::Screen titleScreen(frame::Lesson&) { return frame::Screen::registration; }

}  // namespace setup
