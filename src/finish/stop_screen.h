/*
 * Declares the screen that stops a run and saves its result.
 */
#pragma once

#include "frame/lesson.h"
#include "frame/screen.h"

namespace finish {

frame::Screen stopScreen(frame::Lesson& lesson);

}  // namespace finish
