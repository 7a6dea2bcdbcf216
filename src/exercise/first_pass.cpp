#include "exercise/first_pass.h"

// Placeholder until the screen is built.
namespace exercise {

frame::Screen runFirstPass(frame::Lesson&) { return frame::Screen::reviewPass; }

}  // namespace exercise
