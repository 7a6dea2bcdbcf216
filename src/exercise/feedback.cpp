/*
 * Draws what follows a shot, at fixed rows and columns, and handles the turn-taking both passes
 * share. scoreOfTurn and passTurn work on the same state.turn, so a caller scores an item before
 * it passes the turn.
 */
#include "exercise/feedback.h"

#include <array>
#include <string>
#include <string_view>

#include "frame/print_at.h"

namespace exercise {

using frame::printAt;

namespace {

struct Ray {
  int row;
  int rowStep;
  int column;
  int columnStep;
};

// Drawn in this order for each distance k from 1 to 9.
constexpr std::array<Ray, 6> burstRays{{
    {10, 0, 19, 1},
    {10, 0, 19, -1},
    {11, 1, 19, 0},
    {11, -1, 19, 0},
    {11, 1, 19, 1},
    {11, -1, 19, -1},
}};
// At k = 9 the rays end on rows 2 and 20 and columns 10 and 28, inside the 40-column screen.
constexpr int burstLength = 9;

constexpr int firstFeedbackRow = 13;
constexpr int lastFeedbackRow = 19;
constexpr int feedbackWidth = 38;

constexpr int statusRow = 10;
constexpr int statusNameColumn = 5;
constexpr int statusScoreColumn = 20;
constexpr std::string_view beforeStatusScore = "       ";

}  // namespace

void hitBurst(frame::Lesson& lesson) {
  for (int k = 1; k <= burstLength; ++k) {
    for (const Ray& ray : burstRays) {
      printAt(lesson, ray.row + ray.rowStep * k, ray.column + ray.columnStep * k, ".");
    }
  }
}

void clearFeedbackRows(frame::Lesson& lesson, ColourSweep sweep) {
  const std::string blanks(feedbackWidth, ' ');
  for (int row = firstFeedbackRow; row <= lastFeedbackRow; ++row) {
    // Row 13 gets colour 0 and row 19 colour 6, each set before its blanks are printed.
    if (sweep == ColourSweep::on) lesson.console.setBackground(row - firstFeedbackRow);
    printAt(lesson, row, 1, blanks);
  }
}

void showPlayerStatus(frame::Lesson& lesson) {
  const frame::Player& player = lesson.state.players[1];
  printAt(lesson, statusRow, statusNameColumn, player.loginName);
  lesson.console.locate(statusRow, statusScoreColumn);
  lesson.console.print(beforeStatusScore);
  lesson.console.printNumber(player.score);
  lesson.console.endLine();
}

int& scoreOfTurn(frame::LessonState& state) { return state.players[state.turn].score; }

// Players count from 1: with two, turn goes 1, 2, 1; with one it stays 1.
void passTurn(frame::LessonState& state) {
  ++state.turn;
  if (state.turn > state.playerCount) state.turn = 1;
}

}  // namespace exercise
