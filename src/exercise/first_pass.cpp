#include "exercise/first_pass.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "bonus/target_game.h"
#include "console/number_text.h"
#include "console/text_grid.h"
#include "exercise/feedback.h"
#include "frame/print_at.h"
#include "frame/result_format.h"
#include "exercise/question_screen.h"
#include "frame/waits.h"

namespace exercise {

using frame::printAt;

namespace {

constexpr std::array<int, 10> bonusItems{5, 10, 15, 20, 25, 30, 35, 40, 50, 60};

constexpr int blue = 1;
constexpr int missPoints = 2;
constexpr int afterHitSteps = 25000;
constexpr int gapLength = static_cast<int>(gap.size());

constexpr int messageRow = 16;
constexpr int messageColumn = 10;
constexpr int pressEnterRow = 19;
constexpr int completedSentenceRow = 4;

constexpr std::string_view goodAnswer = "GOOD ANSWER. SCORE 2 POINTS.";
constexpr std::string_view wrongAnswer = "WRONG ANSWER. SCORE -2 POINTS";
constexpr std::string_view pressEnter = "PRESS ENTER/RETURN";

void rewardHit(frame::Lesson& lesson, int n) {
  scoreOfTurn(lesson.state) += firstPassHitPoints;
  frame::busyWait(lesson, afterHitSteps);
  frame::delayUnit(lesson);
  lesson.console.clearScreen();
  hitBurst(lesson);
  frame::delayUnit(lesson);
  clearFeedbackRows(lesson, ColourSweep::on);
  printAt(lesson, messageRow, messageColumn, goodAnswer);
  frame::delayUnit(lesson);
  printAt(lesson, pressEnterRow, 1, pressEnter);
  lesson.state.reviewNote[n] = console::numberToText(n) + std::string(frame::result::hitNote);
  // Keys pressed during the burst count: they end this wait at once.
  frame::waitAnyKey(lesson);
}

void markMiss(frame::Lesson& lesson, int n) {
  lesson.state.missMark[n] = "X";
  frame::delayUnit(lesson);
  printAt(lesson, messageRow, messageColumn, wrongAnswer);
  frame::delayUnit(lesson);
  lesson.state.reviewNote[n] = console::numberToText(n) + std::string(frame::result::missNote);
}

// The score changes first, so that a stop in the middle of the feedback keeps it.
void giveFeedback(frame::Lesson& lesson, int n, ShotOutcome outcome) {
  if (outcome == ShotOutcome::hit) {
    rewardHit(lesson, n);
    return;
  }
  // A given-up or timed-out item costs what its message says, like a miss.
  scoreOfTurn(lesson.state) -= missPoints;
  if (outcome == ShotOutcome::miss) {
    frame::delayUnit(lesson);
    clearFeedbackRows(lesson, ColourSweep::off);
  } else if (outcome == ShotOutcome::givenUp) {
    clearFeedbackRows(lesson, ColourSweep::off);
  }
  markMiss(lesson, n);
}

bool isBonusItem(int n) { return std::find(bonusItems.begin(), bonusItems.end(), n) != bonusItems.end(); }

void finishItem(frame::Lesson& lesson, int n) {
  frame::delayUnit(lesson);
  frame::flushKeys(lesson);
  frame::delayUnit(lesson);
  lesson.console.clearScreen();
  showCompletedSentence(lesson, n);
  frame::delayUnit(lesson);
  showPlayerStatus(lesson);
  frame::delayUnit(lesson);
  passTurn(lesson.state);
  if (isBonusItem(n)) bonus::targetGame(lesson);
  frame::delayUnit(lesson);
  frame::delayUnit(lesson);
  printAt(lesson, pressEnterRow, 1, pressEnter);
  frame::confirmEnter(lesson, "");
  frame::delayUnit(lesson);
}

// Prints on row 4 from `column`, dropping what would pass column 40.
void printInRow(frame::Lesson& lesson, int column, std::string_view text) {
  const auto room = static_cast<std::size_t>(console::gridColumns - column + 1);
  lesson.console.locate(completedSentenceRow, column);
  lesson.console.print(text.substr(0, room));
}

}  // namespace

const std::string& correctAnswer(const frame::Question& question) {
  return question.correctChoice == 1 ? question.choiceTop : question.choiceBottom;
}

int completedSentenceColumns(const frame::Question& question) {
  const std::string_view sentence = question.sentence;
  const std::size_t gapAt = sentence.find('.');
  if (gapAt == std::string_view::npos) return static_cast<int>(sentence.size());
  const auto answer = static_cast<int>(correctAnswer(question).size());
  const auto before = static_cast<int>(gapAt);
  const auto after = static_cast<int>(sentence.size()) - before - gapLength;
  // The column right after the answer stays blank before the rest of the sentence.
  return after <= 0 ? before + answer : before + answer + 1 + after;
}

// The answer covers the gap's first full stop and the column after it stays
// blank, so the answer is followed by two blanks. Nothing is printed beyond
// column 40: a sentence too long for the row is cut there.
void showCompletedSentence(frame::Lesson& lesson, int itemNumber) {
  const frame::Question& question = lesson.state.questionBank[itemNumber];
  const std::string_view sentence = question.sentence;
  const std::string& answer = correctAnswer(question);
  bool inserted = false;
  int column = 0;
  for (std::size_t i = 0; i < sentence.size(); ++i) {
    ++column;
    if (column > console::gridColumns) break;
    printInRow(lesson, column, sentence.substr(i, 1));
    if (!inserted && sentence[i] == '.') {
      printInRow(lesson, column, answer);
      i += gapLength - 1;
      inserted = true;
      column += static_cast<int>(answer.size());
    }
  }
  frame::delayUnit(lesson);
}

frame::Screen runFirstPass(frame::Lesson& lesson) {
  auto& state = lesson.state;
  lesson.console.clearScreen();
  state.turn = 1;
  for (state.itemNumber = 1; state.itemNumber <= frame::itemSlots; ++state.itemNumber) {
    const int n = state.itemNumber;
    lesson.console.setBackground(blue);
    lesson.console.clearScreen();
    frame::flushKeys(lesson);
    if (state.questionBank[n].sentence == frame::endMarker) break;
    giveFeedback(lesson, n, playQuestion(lesson, n, PassKind::firstPass));
    finishItem(lesson, n);
  }
  return frame::Screen::reviewPass;
}

}  // namespace exercise
