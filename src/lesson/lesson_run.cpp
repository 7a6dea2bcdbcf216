#include "lesson/lesson_run.h"

#include "console/console.h"
#include "frame/lesson.h"

namespace lesson {

frame::DosDrives drivesFrom(const frame::Options& options) {
  frame::DosDrives drives;
  drives.map('M', frame::DosDrives::defaultFolder(), true);
  for (const auto& [letter, folder] : options.drives) drives.map(letter, folder);
  return drives;
}

RunOutcome runLessonOn(console::Backend backend, const frame::Options& options, const LessonSeen& seen) {
  frame::DosDrives drives = drivesFrom(options);
  console::Console screen(backend);
  frame::Lesson lesson{{}, screen, drives};
  if (seen) seen(lesson);
  return runLesson(lesson);
}

}  // namespace lesson
