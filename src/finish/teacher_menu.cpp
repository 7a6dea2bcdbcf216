#include "finish/teacher_menu.h"

// Placeholder until the screen is built.
namespace finish {

frame::Screen teacherMenu(frame::Lesson& lesson) {
  for (;;) {
    lesson.console.locate(17, 1);
    const std::string choice = lesson.console.lineInput("YOUR CHOICE: ");
    if (choice == "1") return frame::Screen::endOfRun;
    if (choice == "3") return frame::Screen::startUp;
  }
}

}  // namespace finish
