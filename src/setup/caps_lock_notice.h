/*
 * Declares the caps lock notice, which returns the next screen.
 */
#pragma once

#include "frame/lesson.h"
#include "frame/screen.h"

namespace setup {

frame::Screen capsLockNotice(frame::Lesson& lesson);

}  // namespace setup
