#pragma once

#include "frame/lesson.h"
#include "frame/screen.h"

namespace exercise {

// What a right answer in the first pass earns: the most any item can give a lesson.
inline constexpr int firstPassHitPoints = 2;

// Plays every item of the bank once, up to the end marker or item 100.
frame::Screen runFirstPass(frame::Lesson& lesson);

// The item's sentence with the correct answer in its gap, on row 4.
void showCompletedSentence(frame::Lesson& lesson, int itemNumber);

}  // namespace exercise
