#pragma once

#include <initializer_list>
#include <string_view>

#include "console/keystroke.h"
#include "frame/lesson.h"

namespace frame {

void busyWait(Lesson& lesson, int steps);
// Two passes of speedCount counting steps.
void delayUnit(Lesson& lesson);
// Discards pending keys, then waits for a key, looking once every speedCount steps.
void pauseExercise(Lesson& lesson);
void flushKeys(Lesson& lesson);
void waitAnyKey(Lesson& lesson);
console::Keystroke waitForKey(Lesson& lesson, std::initializer_list<console::Keystroke> accepted);
// A line input whose text is discarded.
void confirmEnter(Lesson& lesson, std::string_view prompt);

}  // namespace frame
