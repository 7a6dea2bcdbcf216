#pragma once

#include <string>

#include "frame/lesson.h"

namespace lesson {

struct RunOutcome {
  int exitStatus = 0;
  // The fatal failure's report, to be shown again once the display is restored,
  // and what it means in words.
  std::string failureReport;
  std::string failureExplanation;
};

// Runs the chain of screens from start-up to the end of the run. The F10 trap
// abandons whatever screen runs and enters the stop screen; restarts come back
// through start-up.
RunOutcome runLesson(frame::Lesson& lesson);

}  // namespace lesson
