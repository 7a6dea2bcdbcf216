#include "lesson/lesson_run.h"

#include "console/console.h"
#include "frame/lesson.h"

namespace lesson {

RunOutcome runLessonOn(console::Backend backend, frame::DosDrives drives) {
  console::Console screen(backend);
  frame::Lesson lesson{{}, screen, drives};
  return runLesson(lesson);
}

}  // namespace lesson
