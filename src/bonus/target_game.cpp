/*
 * Plays a shooting game once for each player, drawing straight onto the lesson's console. Every
 * pass of a game places a target, prints the score and sweeps a marker leftwards along the gun
 * row, polling for the fire key at each column. A press hands control to fireShot, which holds the
 * sweep still until the dot has risen, then scores if the columns match. The passes share one
 * TargetRound, whose shot count going below zero ends the game after the sweep in progress.
 */
#include "bonus/target_game.h"

#include <cmath>
#include <string>
#include <string_view>

#include "console/keystroke.h"
#include "frame/print_at.h"
#include "frame/waits.h"

namespace bonus {

namespace {

constexpr std::string_view title = "YOUR BASIC SHOOT AT THE TARGET GAME";
constexpr std::string_view fireKeyHelp = "FIRE = A  ";
constexpr std::string_view pressAnyKey = "PRESS ANY KEY TO START";
constexpr std::string_view scoreLabel = " SCORE =";
constexpr std::string_view highScoreLabel = "    HIGHSCORE =";
constexpr std::string_view shotsLeftLabel = "        SHOTS LEFT =";
constexpr std::string_view newHighScorePrompt = "RETURN TO GO AGAIN";
constexpr std::string_view targetGlyph = "  \xC5\xC5\xC5  ";
constexpr std::string_view shotGlyph = " * ";
constexpr std::string_view erased = "   ";
constexpr std::string_view dotLead = "  ";
constexpr std::string_view dot = " . ";
constexpr std::string_view bang = "BANG!";

constexpr int pointsPerHit = 10;
constexpr int firstTargetColumn = 8;
constexpr int targetColumns = 10;
// The sweep covers columns 37 down to 2, which takes in every target column, 8 to 17, so any
// target can be hit.
constexpr int sweepStart = 37;
constexpr int sweepEnd = 2;
constexpr int gunRow = 4;
constexpr int targetRow = 19;
constexpr int dotStartRow = 18;
constexpr int dotEndRow = 3;
constexpr int bangOffset = 2;
// Wider than a row, so that each also blanks the start of the row below.
constexpr int targetRowBlanks = 43;
constexpr int gunRowBlanks = 63;

constexpr int markerDarkSteps = 13000;
constexpr int markerShownSteps = 5000;
constexpr int dotDarkSteps = 3000;
constexpr int dotShownSteps = 5000;

constexpr console::Keystroke fireKey = console::Keystroke::of('A');

using frame::printAt;

void showIntro(frame::Lesson& lesson) {
  auto& console = lesson.console;
  console.clearScreen();
  printAt(lesson, 2, 5, title);
  printAt(lesson, 15, 12, fireKeyHelp);
  console.endLine();
  console.endLine();
  printAt(lesson, 18, 1, pressAnyKey);
  frame::waitAnyKey(lesson);
}

void placeTarget(frame::Lesson& lesson, TargetRound& round) {
  const double r = lesson.console.nextRandom();
  // With r from 0 up to but not including 1 the column is 8 to 17: r = 0.37 gives 3.7, floored to
  // 3, so column 11.
  round.targetColumn = firstTargetColumn + static_cast<int>(std::floor(targetColumns * r));
  lesson.console.locate(targetRow, 1);
  // Wipes the previous pass's target, which may have stood at another column.
  lesson.console.print(std::string(targetRowBlanks, ' '));
  printAt(lesson, targetRow, round.targetColumn, targetGlyph);
}

// The shots count never fits in row 1, so the console's print rule puts it on row 2.
void showStatus(frame::Lesson& lesson, const TargetRound& round) {
  auto& console = lesson.console;
  console.locate(1, 1);
  console.print(scoreLabel);
  console.printNumber(round.bonusScore);
  console.print(highScoreLabel);
  console.printNumber(lesson.state.highScore);
  console.print(shotsLeftLabel);
  console.printNumber(round.shotsLeft);
  console.endLine();
}

// The marker blinks: dark, then shown, at each column. A key pressed meanwhile
// is taken by the next column's poll.
void sweep(frame::Lesson& lesson, TargetRound& round) {
  // The column is kept in the round because fireShot compares it with the target's.
  for (round.gunColumn = sweepStart; round.gunColumn >= sweepEnd; --round.gunColumn) {
    if (lesson.console.pollKey() == fireKey) {
      // The marker is dark when the key is polled, so it is drawn here to be visible while the dot
      // rises.
      printAt(lesson, gunRow, round.gunColumn, shotGlyph);
      fireShot(lesson, round);
    }
    frame::busyWait(lesson, markerDarkSteps);
    printAt(lesson, gunRow, round.gunColumn, shotGlyph);
    frame::busyWait(lesson, markerShownSteps);
    printAt(lesson, gunRow, round.gunColumn, erased);
  }
}

void playGame(frame::Lesson& lesson) {
  showIntro(lesson);
  lesson.console.clearScreen();
  TargetRound round;
  for (;;) {
    placeTarget(lesson, round);
    // Printed once a pass, so shots and points from a sweep show only when the next one begins.
    showStatus(lesson, round);
    sweep(lesson, round);
    // Zero shots left does not end the game: it takes one more press, and even then the current
    // sweep runs to its end first.
    if (round.shotsLeft < 0) break;
    printAt(lesson, gunRow, 1, std::string(gunRowBlanks, ' '));
  }
  // A tie changes nothing and asks for no Enter. The high score outlives the round, so a later
  // player must beat an earlier one's.
  if (round.bonusScore > lesson.state.highScore) {
    lesson.state.highScore = round.bonusScore;
    frame::confirmEnter(lesson, newHighScorePrompt);
  }
}

void riseDot(frame::Lesson& lesson, int column) {
  // Sixteen rows at 3000 + 5000 steps each make 128,000 steps. The path crosses the gun row, so on
  // a hit the dot wipes the marker before BANG! is printed there.
  for (int row = dotStartRow; row >= dotEndRow; --row) {
    printAt(lesson, row, column, dotLead);
    frame::busyWait(lesson, dotDarkSteps);
    printAt(lesson, row, column, dot);
    frame::busyWait(lesson, dotShownSteps);
    printAt(lesson, row, column, erased);
  }
}

// Marks the lesson as in its bonus game while the game runs, also when F10 abandons it.
class BonusGameShown {
 public:
  explicit BonusGameShown(frame::Lesson& lesson) : lesson_(lesson) { lesson_.inBonusGame = true; }
  ~BonusGameShown() { lesson_.inBonusGame = false; }
  // A copy's destructor would clear the flag while the game still runs.
  BonusGameShown(const BonusGameShown&) = delete;
  BonusGameShown& operator=(const BonusGameShown&) = delete;

 private:
  frame::Lesson& lesson_;
};

}  // namespace

void targetGame(frame::Lesson& lesson) {
  // Needs its name: an unnamed temporary would be destroyed at the end of this line and clear the
  // flag before the first game.
  const BonusGameShown shown(lesson);
  for (int player = 1; player <= lesson.state.playerCount; ++player) playGame(lesson);
  lesson.console.clearScreen();
}

// The press after the tenth shot only ends the game.
void fireShot(frame::Lesson& lesson, TargetRound& round) {
  // Counted down before the test: going from 1 to 0 still fires, from 0 to -1 does not.
  --round.shotsLeft;
  if (round.shotsLeft < 0) return;
  riseDot(lesson, round.targetColumn);
  // Only an exact match scores: with the target at 11, a gun at 12 misses. The sweep stands still
  // during this call, so the column is the one where the press was taken.
  if (round.gunColumn != round.targetColumn) return;
  printAt(lesson, gunRow, round.targetColumn - bangOffset, bang);
  frame::delayUnit(lesson);
  round.bonusScore += pointsPerHit;
}

}  // namespace bonus
