/*
 * Goes through the item slots once, plays again each item that carries a miss mark, and then
 * returns the stop screen. The outcome of a replay goes straight to the feedback, which changes
 * the score of the turn and, unless it was a hit, extends the item's review note. The status
 * display and the change of turn come after that, so the score has to be settled before them.
 */
#include "exercise/review_pass.h"

#include <string>
#include <string_view>

#include "console/number_text.h"
#include "exercise/feedback.h"
#include "frame/print_at.h"
#include "frame/result_format.h"
#include "exercise/question_screen.h"
#include "frame/waits.h"

namespace exercise {

using frame::printAt;

namespace {

// The two messages below spell these amounts out, so text and number have to change together. The
// miss amount is held positive and subtracted: a score of 3 becomes 4 after a hit and 1 after a
// miss.
constexpr int hitPoints = 1;
constexpr int missPoints = 2;
constexpr int openingSteps = 4000;
constexpr int afterBurstSteps = 10000;
constexpr int statusSteps = 15000;

constexpr int openingRow = 10;
constexpr int openingColumn = 10;
constexpr int messageRow = 16;
constexpr int messageColumn = 10;

constexpr std::string_view opening = "REVIEW YOUR MISTAKES!";
constexpr std::string_view goodAnswer = "GOOD ANSWER. SCORE 1 POINT.";
constexpr std::string_view wrongAnswer = "WRONG ANSWER. SCORE -2 POINT";

void showOpening(frame::Lesson& lesson) {
  lesson.console.clearScreen();
  printAt(lesson, openingRow, openingColumn, opening);
  frame::busyWait(lesson, openingSteps);
  lesson.console.clearScreen();
}

void flashItemNumber(frame::Lesson& lesson, int item) {
  lesson.console.clearScreen();
  lesson.console.endLine();
  lesson.console.printNumber(item);
  lesson.console.endLine();
}

void rewardHit(frame::Lesson& lesson) {
  scoreOfTurn(lesson.state) += hitPoints;
  frame::speedCountWait(lesson);
  lesson.console.clearScreen();
  hitBurst(lesson);
  frame::busyWait(lesson, afterBurstSteps);
  frame::delayUnit(lesson);
  clearFeedbackRows(lesson, ColourSweep::off);
  printAt(lesson, messageRow, messageColumn, goodAnswer);
  frame::delayUnit(lesson);
}

// The note is extended last, so a stop during the feedback can leave it short.
void reportMissAgain(frame::Lesson& lesson, int item) {
  printAt(lesson, messageRow, messageColumn, wrongAnswer);
  frame::delayUnit(lesson);
  lesson.console.clearScreen();
  frame::delayUnit(lesson);
  // Appends, so whatever the note already holds stays in front.
  lesson.state.reviewNote[item] +=
      std::string(frame::result::againGap) + console::numberToText(item) + std::string(frame::result::againNote);
}

void giveFeedback(frame::Lesson& lesson, int item, ShotOutcome outcome) {
  if (outcome == ShotOutcome::hit) {
    rewardHit(lesson);
    return;
  }
  // A given-up or timed-out item costs what its message says, like a miss.
  scoreOfTurn(lesson.state) -= missPoints;
  // A time-out has already left its message alone on a cleared screen.
  if (outcome != ShotOutcome::timedOut) clearFeedbackRows(lesson, ColourSweep::off);
  reportMissAgain(lesson, item);
}

void showStatus(frame::Lesson& lesson) {
  frame::flushKeys(lesson);
  frame::delayUnit(lesson);
  lesson.console.clearScreen();
  showPlayerStatus(lesson);
  frame::busyWait(lesson, statusSteps);
  lesson.console.clearScreen();
  frame::delayUnit(lesson);
  frame::delayUnit(lesson);
}

}  // namespace

frame::Screen runReviewPass(frame::Lesson& lesson) {
  auto& state = lesson.state;
  showOpening(lesson);
  // The pass starts from turn 1, whatever the turn was before it.
  state.turn = 1;
  for (int reviewItem = 1; reviewItem <= frame::itemSlots; ++reviewItem) {
    flashItemNumber(lesson, reviewItem);
    // Has to stay ahead of playQuestion, which leaves the flushing of keys to its caller.
    frame::flushKeys(lesson);
    // An unmarked item has its number flashed but uses up no turn: with only items 3 and 7 marked,
    // passTurn runs once between them.
    if (state.missMark[reviewItem].empty()) continue;
    giveFeedback(lesson, reviewItem, playQuestion(lesson, reviewItem, PassKind::reviewPass));
    showStatus(lesson);
    passTurn(state);
  }
  return frame::Screen::stopScreen;
}

}  // namespace exercise
