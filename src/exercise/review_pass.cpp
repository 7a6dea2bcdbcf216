#include "exercise/review_pass.h"

// Placeholder until the screen is built.
namespace exercise {

frame::Screen runReviewPass(frame::Lesson&) { return frame::Screen::stopScreen; }

}  // namespace exercise
