/*
 * Builds the drives, console and lesson of one run and passes them to runLesson(); all three live
 * until it returns.
 */
#include "frame/lesson_run.h"

#include "console/console.h"
#include "frame/lesson.h"

namespace frame {

DosDrives drivesFrom(const Options& options) {
  DosDrives drives;
  // Comes before the options, so that a given M: replaces this mapping and, with it, the right to
  // create missing folders.
  drives.map('M', DosDrives::defaultFolder(), true);
  for (const auto& [letter, folder] : options.drives) drives.map(letter, folder);
  return drives;
}

RunOutcome runLessonOn(console::Backend backend, const Options& options) {
  DosDrives drives = drivesFrom(options);
  console::Console screen(backend);
  Lesson lesson{{}, screen, drives};
  return runLesson(lesson);
}

}  // namespace frame
