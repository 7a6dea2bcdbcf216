#pragma once

#include <string_view>

#include "frame/lesson.h"
#include "frame/screen.h"

namespace exercise {

// What a right answer in the first pass earns: the most any item can give a lesson.
inline constexpr int firstPassHitPoints = 2;

// Plays every item of the bank once, up to the end marker or item 100.
frame::Screen runFirstPass(frame::Lesson& lesson);

// The gap of every sentence; the completed sentence finds it by its first full stop.
inline constexpr std::string_view gap = ".....";

// The item's sentence with the correct answer in its gap, on row 4.
void showCompletedSentence(frame::Lesson& lesson, int itemNumber);
// The columns of row 4 the completed sentence reaches, as if the row had no end.
int completedSentenceColumns(const frame::Question& question);
const std::string& correctAnswer(const frame::Question& question);

}  // namespace exercise
