#include "lesson/lesson_run.h"

#include "console/console.h"
#include "frame/lesson.h"

namespace lesson {

RunOutcome runLessonOn(console::Backend backend, frame::DosDrives drives, const LessonSeen& seen) {
  console::Console screen(backend);
  frame::Lesson lesson{{}, screen, drives};
  if (seen) seen(lesson);
  return runLesson(lesson);
}

}  // namespace lesson
