/*
 * Shows the teacher's menu and turns one typed line into the next screen. Nothing loops here: an
 * unknown choice returns teacherMenu itself, so the caller's next step draws the menu afresh.
 */
#include "finish/teacher_menu.h"

#include <string>
#include <string_view>

#include "frame/print_at.h"
#include "frame/waits.h"

namespace finish {

namespace {

struct MenuLine {
  int row;
  std::string_view text;
};

constexpr MenuLine menuLines[] = {
    {5, "TEACHER'S MENU"},
    {12, "1. RETURN TO DOS"},
    {14, "3. RUN THIS PROGRAM AGAIN"},
};

}  // namespace

frame::Screen teacherMenu(frame::Lesson& lesson) {
  auto& console = lesson.console;
  console.clearScreen();
  for (const MenuLine& line : menuLines) frame::printAt(lesson, line.row, 1, line.text);
  // Two more line ends bring the choice to row 17.
  console.endLine();
  console.endLine();
  const std::string choice = console.lineInput("YOUR CHOICE: ");
  // The whole line must match, so an empty line, "2" or "11" falls through to the last return.
  if (choice == "1") return frame::Screen::endOfRun;
  if (choice == "3") {
    frame::confirmEnter(lesson, "PRESS <ENTER>");
    return frame::Screen::startUp;
  }
  return frame::Screen::teacherMenu;
}

}  // namespace finish
