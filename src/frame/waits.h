#pragma once

#include <initializer_list>
#include <string_view>

#include "console/keystroke.h"
#include "frame/lesson.h"

namespace frame {

// A fixed wait: the same length at every speed and pace.
void busyWait(Lesson& lesson, int steps);
// Two passes of speedCount counting steps. It follows the speed, and so the pace.
void delayUnit(Lesson& lesson);
// One pass of speedCount counting steps, following the speed as delayUnit does.
void speedCountWait(Lesson& lesson);
// Discards pending keys, then waits for a key, looking once every speedCount steps.
void pauseExercise(Lesson& lesson);
void flushKeys(Lesson& lesson);
void waitAnyKey(Lesson& lesson);
console::Keystroke waitForKey(Lesson& lesson, std::initializer_list<console::Keystroke> accepted);
// A line input whose text is discarded.
void confirmEnter(Lesson& lesson, std::string_view prompt);

}  // namespace frame
