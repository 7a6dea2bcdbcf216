/*
 * Joins a run to its back-end and prints what is to be said around it: waiting results before, the
 * outcome after.
 */
#include "lesson/lesson_run.h"

#include "console/console.h"
#include "finish/score_file.h"
#include "frame/lesson.h"

namespace lesson {

RunOutcome runLessonOn(console::Backend backend, frame::DosDrives drives, frame::ItemSetChoice chooseItems,
                       const LessonSeen& seen) {
  console::Console screen(backend);
  // The lesson refers to the console and the drives, which live only as long as this call.
  // Whatever `seen` keeps of the lesson must not be used after the return.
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

void writeWaitingResults(const frame::DosDrives& drives, std::ostream& out) {
  const auto& waiting = drives.resultWaiting();
  if (!waiting) return;
  for (const finish::WaitingResult& result : finish::writeWaitingResults(drives, waiting->folder))
    out << "velmora: " << finish::waitingResultText(result) << "\n";
}

}  // namespace lesson
