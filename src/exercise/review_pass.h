#pragma once

#include "frame/lesson.h"
#include "frame/screen.h"

namespace exercise {

// Replays, in item order, every item the first pass marked as missed.
frame::Screen runReviewPass(frame::Lesson& lesson);

}  // namespace exercise
