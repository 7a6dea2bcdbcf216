#pragma once

#include "console/console.h"
#include "frame/dos_drives.h"
#include "frame/lesson_state.h"

namespace frame {

// What every screen works with: the one lesson state, the console and the drives.
struct Lesson {
  LessonState state;
  console::Console& console;
  DosDrives& drives;
};

}  // namespace frame
