#include "setup/directions.h"

// Placeholder until the screen is built.
namespace setup {

frame::Screen directions(frame::Lesson&) { return frame::Screen::speedChoice; }

}  // namespace setup
