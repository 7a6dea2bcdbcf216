#include "setup/title_screen.h"

#include <string_view>

#include "frame/waits.h"
#include "setup/placed_text.h"

namespace setup {

namespace {

// In print order; the frame's bottom edge has no position of its own: it lands
// where the end of line after the second credit line leaves the cursor.
constexpr PlacedText titleTop[] = {
    {1, 1, "VELMORA GRAMMAR DRILLS"},
    {5, 1, "     [                          ]"},
    {4, 1, "      ........................."},
    {6, 8, "VELMORA"},
    {8, 9, "ENGLISH FOR SCHOOLS"},
};
constexpr std::string_view titleBottomEdge = "     [..........................]";
constexpr PlacedText titleStartHint = {19, 2, "PRESS S TO START THE LESSON"};

}  // namespace

frame::Screen titleScreen(frame::Lesson& lesson) {
  lesson.console.clearScreen();
  for (const PlacedText& line : titleTop) printLine(lesson, line);
  lesson.console.print(titleBottomEdge);
  lesson.console.endLine();
  printLine(lesson, titleStartHint);
  frame::waitForKey(lesson, {console::Keystroke::of('S')});
  return frame::Screen::registration;
}

}  // namespace setup
