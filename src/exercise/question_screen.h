#pragma once

#include <string_view>

#include "console/text_grid.h"
#include "frame/lesson.h"

namespace exercise {

// The sentence fills row 4 up to this character and goes on at the start of row 6.
inline constexpr int sentenceBreak = 36;
inline constexpr int sentenceLongest = sentenceBreak + console::gridColumns;
// Each lane is drawn as this blank and then the answer, from the lane's column on.
inline constexpr std::string_view laneLead = " ";
inline constexpr int answerLongest = console::gridColumns - static_cast<int>(laneLead.size());

enum class PassKind { firstPass, reviewPass };

enum class ShotOutcome { hit, miss, givenUp, timedOut };

// Plays item `itemNumber` as the shooting game and returns how it ended. The
// caller has cleared the screen and flushed the keys, and applies the score.
ShotOutcome playQuestion(frame::Lesson& lesson, int itemNumber, PassKind pass);

// Turn the gun to the top or the bottom lane.
void aimUp(frame::Lesson& lesson);
void aimDown(frame::Lesson& lesson);

}  // namespace exercise
