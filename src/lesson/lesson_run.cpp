#include "lesson/lesson_run.h"

#include "console/console.h"
#include "frame/lesson.h"

namespace lesson {

RunOutcome runLessonOn(console::Backend backend, frame::DosDrives drives, frame::ItemSetChoice chooseItems,
                       const LessonSeen& seen) {
  console::Console screen(backend);
  frame::Lesson lesson{{}, screen, drives, std::move(chooseItems)};
  if (seen) seen(lesson);
  return runLesson(lesson);
}

void tellOutcome(std::ostream& out, const RunOutcome& outcome) {
  if (outcome.savedResultFile)
    out << "velmora: the lesson was cut off; its result was written to " << outcome.savedResultFile->string() << "\n";
  if (outcome.ending == RunOutcome::Ending::failed)
    out << "velmora: " << outcome.failureReport << "\nvelmora: " << outcome.failureExplanation << "\n";
}

}  // namespace lesson
