#include "finish/stop_screen.h"

// Placeholder until the screen is built.
namespace finish {

frame::Screen stopScreen(frame::Lesson& lesson) {
  lesson.console.holdTrap();
  lesson.console.clearScreen();
  lesson.console.locate(9, 1);
  lesson.console.print("STOPPED AT QUESTION ");
  lesson.console.printNumber(lesson.state.itemNumber);
  lesson.console.endLine();
  return frame::Screen::teacherMenu;
}

}  // namespace finish
