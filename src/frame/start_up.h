#pragma once

#include "frame/lesson.h"
#include "frame/screen.h"

namespace frame {

// Resets the whole run, sets the screen up, arms the F10 trap and loads the items.
Screen startUp(Lesson& lesson);

}  // namespace frame
