#pragma once

#include "frame/lesson.h"
#include "frame/screen.h"

namespace exercise {

frame::Screen runReviewPass(frame::Lesson& lesson);

}  // namespace exercise
