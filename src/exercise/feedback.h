#pragma once

#include "frame/lesson.h"

namespace exercise {

enum class ColourSweep { off, on };

// The burst of dots around row 10, column 19 that greets a hit, on a cleared screen.
void hitBurst(frame::Lesson& lesson);
// Blanks columns 1-38 of rows 13-19; the sweep leaves the background brown.
void clearFeedbackRows(frame::Lesson& lesson, ColourSweep sweep);
// Player 1's login name and score on row 10.
void showPlayerStatus(frame::Lesson& lesson);
// The score of the player whose turn it is.
int& scoreOfTurn(frame::LessonState& state);
// The next player's turn, back to the first after the last.
void passTurn(frame::LessonState& state);

}  // namespace exercise
