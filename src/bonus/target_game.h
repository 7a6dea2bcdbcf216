#pragma once

#include "frame/lesson.h"

namespace bonus {

inline constexpr int shotsPerGame = 10;

// The working values of one game; they live only while the game runs.
struct TargetRound {
  int bonusScore = 0;
  int shotsLeft = shotsPerGame;
  int targetColumn = 0;
  int gunColumn = 0;
};

// One game per player; may raise the high score; returns with the screen cleared.
void targetGame(frame::Lesson& lesson);

// Spends a shot: the dot rises above the target, and a gun standing at the
// target's column scores.
void fireShot(frame::Lesson& lesson, TargetRound& round);

}  // namespace bonus
