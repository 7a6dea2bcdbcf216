/*
 * Closes a run at the current question: it shows the item number and the scores, blinks a call for
 * the teacher, waits for Enter, writes the result file and goes on to the teacher's menu. The trap
 * is held before anything else happens, and resultWritten is set only once writeScoreFile() has
 * returned, so a failed write leaves it false.
 */
#include "finish/stop_screen.h"

#include <string>
#include <string_view>

#include "console/text_grid.h"
#include "finish/score_file.h"
#include "frame/print_at.h"
#include "frame/waits.h"

namespace finish {

namespace {

constexpr int stoppedRow = 9;
constexpr int callRow = 20;
constexpr int blinks = 5;
constexpr int blinkWait = 500;
constexpr std::string_view callForTeacher = "STOP! CALL THE TEACHER.";
// The trailing blanks make this 26 characters, enough to cover the 23 of callForTeacher, which the
// last blink leaves on the same row.
constexpr std::string_view enterRequest = "PRESS <ENTER> PLEASE.     ";

void printAtCallRow(frame::Lesson& lesson, std::string_view text) { frame::printAt(lesson, callRow, 1, text); }

void showScores(frame::Lesson& lesson) {
  // Players stand in slots 1 to playerCount; with a count of 0 no line is printed.
  for (int p = 1; p <= lesson.state.playerCount; ++p) {
    const frame::Player& player = lesson.state.players[p];
    lesson.console.print(player.loginName);
    lesson.console.print("     SCORE: ");
    lesson.console.printNumber(player.score);
    lesson.console.endLine();
  }
}

void callTheTeacher(frame::Lesson& lesson) {
  // A whole row of blanks, so the row is wiped whatever its earlier text was.
  const std::string blankRow(console::gridColumns, console::blank);
  for (int blink = 1; blink <= blinks; ++blink) {
    printAtCallRow(lesson, blankRow);
    frame::busyWait(lesson, blinkWait);
    printAtCallRow(lesson, callForTeacher);
    frame::busyWait(lesson, blinkWait);
  }
}

}  // namespace

frame::Screen stopScreen(frame::Lesson& lesson) {
  // Held by whatever path led here, so that the file is written once and never while open.
  lesson.console.holdTrap();
  lesson.console.clearScreen();
  lesson.console.locate(stoppedRow, 1);
  lesson.console.print("STOPPED AT QUESTION ");
  lesson.console.printNumber(lesson.state.itemNumber);
  lesson.console.endLine();
  lesson.state.stoppedAt = lesson.state.itemNumber;
  lesson.console.endLine();
  showScores(lesson);
  callTheTeacher(lesson);
  printAtCallRow(lesson, enterRequest);
  frame::confirmEnter(lesson, "");
  writeScoreFile(lesson);
  lesson.state.resultWritten = true;
  return frame::Screen::teacherMenu;
}

}  // namespace finish
