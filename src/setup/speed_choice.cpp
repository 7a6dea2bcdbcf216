#include "setup/speed_choice.h"

// Placeholder until the screen is built.
namespace setup {

frame::Screen speedChoice(frame::Lesson&) { return frame::Screen::firstPass; }

}  // namespace setup
