#pragma once

#include "frame/lesson.h"
#include "frame/screen.h"

namespace exercise {

frame::Screen runFirstPass(frame::Lesson& lesson);

}  // namespace exercise
