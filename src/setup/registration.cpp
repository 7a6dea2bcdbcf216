#include "setup/registration.h"

// Placeholder until the screen is built.
namespace setup {

frame::Screen registration(frame::Lesson&) { return frame::Screen::directions; }

}  // namespace setup
