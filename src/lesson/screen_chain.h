#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "frame/lesson.h"

namespace lesson {

struct RunOutcome {
  int exitStatus = 0;
  // The fatal failure's report, to be shown again once the display is restored,
  // and what it means in words.
  std::string failureReport;
  std::string failureExplanation;
  // Set when the display cut the run off (console::RunInterrupted): the signal,
  // 0 for a closed window or page.
  std::optional<int> interruptedBy;
  // The result file written because the run was cut off after registration.
  std::optional<std::filesystem::path> savedResultFile;
};

// Runs the chain of screens from start-up to the end of the run. The F10 trap
// abandons whatever screen runs and enters the stop screen; restarts come back
// through start-up. A run cut off by its display ends here too: after
// registration the result file is written as the stop screen would write it.
RunOutcome runLesson(frame::Lesson& lesson);

}  // namespace lesson
