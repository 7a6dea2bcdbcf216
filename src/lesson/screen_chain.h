#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "frame/lesson.h"

namespace lesson {

// A program's exit status after a run that a failure ended.
inline constexpr int failureExitStatus = 1;

struct RunOutcome {
  enum class Ending {
    // The teacher's menu ended the run.
    finished,
    // A fatal failure ended it, also one in writing the result file of a run cut off.
    failed,
    // The display went (a signal, a closed window or page) before the run's end.
    cutOff,
  };
  Ending ending = Ending::finished;
  // The fatal failure's report, to be shown again once the display is restored,
  // and what it means in words.
  std::string failureReport;
  std::string failureExplanation;
  // Set when the display cut the run off (console::RunInterrupted): the signal,
  // 0 for a closed window or page.
  std::optional<int> interruptedBy;
  // The result file written because the run was cut off after registration.
  std::optional<std::filesystem::path> savedResultFile;
  // That result waits in the drives' folder for waiting results: the scores folder could not be found.
  bool resultWaits = false;

  int exitStatus() const { return ending == Ending::failed ? failureExitStatus : 0; }
};

// Runs the chain of screens from start-up to the end of the run. The F10 trap
// abandons whatever screen runs and enters the stop screen; restarts come back
// through start-up. A run cut off by its display ends here too: after
// registration the result file is written as the stop screen would write it.
RunOutcome runLesson(frame::Lesson& lesson);

}  // namespace lesson
