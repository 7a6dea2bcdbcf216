/*
 * Plays one question as a shooting game and returns how it ended; the score is left to the caller.
 * playQuestion draws the still parts once, then moves both answers a column to the right at each
 * step while it polls for a key. The keys work through lesson.state.aim: drawGun clears it, aimUp
 * and aimDown set it, and a shot compares it with the question's correct choice. Both passes share
 * this loop and differ in their texts and in how a time-out looks.
 */
#include "exercise/question_screen.h"

#include <string>
#include <string_view>

#include "console/keystroke.h"
#include "console/text_grid.h"
#include "frame/print_at.h"
#include "frame/waits.h"

namespace exercise {

using frame::printAt;

namespace {

using console::Keystroke;

struct PassTexts {
  std::string_view beforeScore;
  std::string_view beforeItem;
  std::string_view helpLine;
};

constexpr PassTexts firstPassTexts{"       SCORE: ", "  #", "Q=UP   S=DOWN   P=PAUSE   ENTER= CHOOSE"};
constexpr PassTexts reviewPassTexts{"      SCORE: ", "   #", "Q=UP  S=DOWN   P=PAUSE  ENTER= CHOOSE"};

// The trailing blanks wipe what stood to the right on the gun's row.
constexpr std::string_view timeOutMessage = "NO ANSWER!                     ";
constexpr std::string_view gun = "--O";

constexpr int sentenceRow = 4;
constexpr int sentenceRowGap = 2;
constexpr int starRow = 2;
constexpr int upperBorderRow = 13;
constexpr int topLaneRow = 14;
constexpr int upBarrelRow = 15;
constexpr int gunRow = 16;
constexpr int downBarrelRow = 17;
constexpr int bottomLaneRow = 18;
constexpr int lowerBorderRow = 19;
constexpr int helpRow = 20;
constexpr int barrelColumn = 13;
constexpr int aimColumn = 14;
constexpr int timeOutColumn = 10;
// The lanes start in columns 1 to 38; reaching this one ends the question.
constexpr int timeOutLaneColumn = 39;

constexpr Keystroke giveUpKey = Keystroke::of('|');
constexpr Keystroke upKey = Keystroke::of('Q');
constexpr Keystroke downKey = Keystroke::of('S');
constexpr Keystroke pauseKey = Keystroke::of('P');

const PassTexts& textsOf(PassKind pass) {
  return pass == PassKind::firstPass ? firstPassTexts : reviewPassTexts;
}

void drawHeader(frame::Lesson& lesson, int itemNumber, const PassTexts& texts) {
  const frame::Player& player = lesson.state.players[lesson.state.turn];
  auto& console = lesson.console;
  console.locate(1, 1);
  console.print(player.loginName);
  console.print(texts.beforeScore);
  console.printNumber(player.score);
  console.print(texts.beforeItem);
  console.printNumber(itemNumber);
  console.endLine();
}

// One character at a time, so that the break at character 36 can fall inside a word.
void drawSentence(frame::Lesson& lesson, const std::string& sentence) {
  int row = sentenceRow;
  int column = 1;
  for (std::size_t i = 1; i <= sentence.size(); ++i) {
    lesson.console.locate(row, column);
    lesson.console.print(std::string_view(sentence).substr(i - 1, 1));
    // Column 0 becomes 1 just below, so the character after the break lands on row 6, column 1.
    // Equality makes this the only break.
    if (i == sentenceBreak) {
      column = 0;
      row += sentenceRowGap;
    }
    ++column;
  }
}

void drawGun(frame::Lesson& lesson) {
  printAt(lesson, gunRow, barrelColumn, gun);
  // Without this the aim of the previous question would remain, and a key could fire before the
  // player has aimed.
  lesson.state.aim = 0;
}

std::string fullRowOf(char c) { return std::string(console::gridColumns, c); }

void drawBorders(frame::Lesson& lesson) {
  printAt(lesson, upperBorderRow, 1, fullRowOf('>'));
  printAt(lesson, lowerBorderRow, 1, fullRowOf('>'));
  printAt(lesson, starRow, 1, fullRowOf('*'));
}

// The blank and the answer are two print items: near the right edge the answer
// alone moves to the row below, as the console's print rule has it.
void drawLane(frame::Lesson& lesson, int row, int laneColumn, const std::string& answer) {
  lesson.console.locate(row, laneColumn);
  // The blank wipes the first letter left by the step before: at column 5 it covers the answer
  // that began there when the lane stood at column 4.
  lesson.console.print(laneLead);
  lesson.console.print(answer);
  lesson.console.endLine();
}

void drawLanes(frame::Lesson& lesson, const frame::Question& question, int laneColumn) {
  drawLane(lesson, topLaneRow, laneColumn, question.choiceTop);
  drawLane(lesson, bottomLaneRow, laneColumn, question.choiceBottom);
}

// The first pass keeps the lanes in view behind the message, while the review clears the screen
// first.
ShotOutcome timeOut(frame::Lesson& lesson, PassKind pass) {
  if (pass == PassKind::firstPass) {
    frame::delayUnit(lesson);
    frame::delayUnit(lesson);
  } else {
    frame::delayUnit(lesson);
    lesson.console.clearScreen();
  }
  printAt(lesson, gunRow, timeOutColumn, timeOutMessage);
  frame::delayUnit(lesson);
  return ShotOutcome::timedOut;
}

}  // namespace

// The aim uses the numbers of correctChoice, 1 for the top answer and 2 for the bottom one, so a
// shot can compare the two directly.
void aimUp(frame::Lesson& lesson) {
  lesson.state.aim = 1;
  // Covers the two dashes of the level barrel in columns 13 and 14; the "O" in column 15 stays.
  // The barrel of the other direction goes too, since the player may change aim at any step.
  printAt(lesson, gunRow, barrelColumn, "  ");
  printAt(lesson, downBarrelRow, aimColumn, " ");
  printAt(lesson, upBarrelRow, aimColumn, "\\");
}

void aimDown(frame::Lesson& lesson) {
  lesson.state.aim = 2;
  printAt(lesson, gunRow, barrelColumn, "  ");
  printAt(lesson, upBarrelRow, aimColumn, " ");
  printAt(lesson, downBarrelRow, aimColumn, "/");
}

ShotOutcome playQuestion(frame::Lesson& lesson, int itemNumber, PassKind pass) {
  const frame::Question& question = lesson.state.questionBank[itemNumber];
  const PassTexts& texts = textsOf(pass);
  drawHeader(lesson, itemNumber, texts);
  drawSentence(lesson, question.sentence);
  drawGun(lesson);
  drawBorders(lesson);
  printAt(lesson, helpRow, 1, texts.helpLine);

  // Each pass handles one key at most, and the lanes move on whatever it was, so aiming also uses
  // up steps.
  for (int laneColumn = 1; laneColumn < timeOutLaneColumn; ++laneColumn) {
    drawLanes(lesson, question, laneColumn);
    const auto key = lesson.console.pollKey();
    if (!key) {
      // Only a step without a key waits here; a key that aims moves the lanes on without this
      // delay.
      frame::delayUnit(lesson);
    } else if (*key == giveUpKey) {
      return ShotOutcome::givenUp;
    } else if (*key == upKey) {
      aimUp(lesson);
    } else if (*key == downKey) {
      aimDown(lesson);
    } else {
      // After its pause "P" fires like any other key.
      if (*key == pauseKey) frame::pauseExercise(lesson);
      // With the gun still level the key is ignored and the lanes go on. With aim 2 and correct
      // choice 1 the shot is a miss.
      if (lesson.state.aim != 0)
        return lesson.state.aim == question.correctChoice ? ShotOutcome::hit : ShotOutcome::miss;
    }
  }
  // Reached only when all 38 steps have passed without a shot or the give-up key.
  return timeOut(lesson, pass);
}

}  // namespace exercise
