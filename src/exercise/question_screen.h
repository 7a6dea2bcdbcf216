#pragma once

#include "frame/lesson.h"

namespace exercise {

enum class PassKind { firstPass, reviewPass };

enum class ShotOutcome { hit, miss, givenUp, timedOut };

// Plays item `itemNumber` as the shooting game and returns how it ended. The
// caller has cleared the screen and flushed the keys, and applies the score.
ShotOutcome playQuestion(frame::Lesson& lesson, int itemNumber, PassKind pass);

// Turn the gun to the top or the bottom lane.
void aimUp(frame::Lesson& lesson);
void aimDown(frame::Lesson& lesson);

}  // namespace exercise
