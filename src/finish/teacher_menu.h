/*
 * Declares the menu that ends the run or restarts it.
 */
#pragma once

#include "frame/lesson.h"
#include "frame/screen.h"

namespace finish {

frame::Screen teacherMenu(frame::Lesson& lesson);

}  // namespace finish
