#pragma once

#include <string>

namespace console {

// Thrown at the check that takes a fired F10 trap; the frame enters the stop screen.
struct TrapTaken {};

// A fatal failure of the console or the file service: the run ends with its report.
struct FatalFailure {
  int number = 0;
  int position = 0;
  // What failed, for the person reading the report, such as the host file's path.
  std::string detail;
};

// The report the console prints for a failure: "Error", the number, the position.
std::string failureReportText(const FatalFailure& failure);

// The failure number in words.
std::string failureMeaning(int number);

// The process was told to stop (a signal, a closed terminal or window).
struct RunInterrupted {
  int signal = 0;
  // The student's work up to here is in the result file already.
  bool workSaved = false;
};

inline constexpr int cursorOutsideGrid = 5;

}  // namespace console
