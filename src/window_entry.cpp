#include "window_entry.h"

#include <iostream>

#include "console/failures.h"
#include "console/host/signal_watch.h"
#include "console/window/window_backend.h"
#include "lesson/lesson_run.h"

namespace {

constexpr int usageExitStatus = 2;

// Started from the desktop, nobody reads standard error: the failure's report
// stays in the window until a key is pressed or the window is closed. The
// signal that ended the wait instead, if one did.
int holdTheReport(console::WindowBackend& window) {
  try {
    while (!window.readKey()) window.waitForInput(std::nullopt);
  } catch (const console::RunInterrupted& interrupted) {
    return interrupted.signal;
  }
  return 0;
}

}  // namespace

// Closing the window ends the run like its normal end: the back-end reports it
// as an interruption with signal 0. A signal ends the process with its own
// status once the window is closed.
extern "C" int velmoraRunInWindow(const program::Options& options, const frame::DosDrives& drives,
                                  const frame::SharedItemSet& items) {
  try {
    console::WindowBackend window(options.lesson.stepNs);
    try {
      const lesson::RunOutcome outcome = lesson::runLessonOn(window.backend(), drives, [items] { return items; });
      int signal = outcome.interruptedBy.value_or(0);
      // A report is on the screen only when the run ended on its own.
      if (outcome.ending == lesson::RunOutcome::Ending::failed && !outcome.interruptedBy)
        signal = holdTheReport(window);
      window.restore();
      if (window.displayLost()) std::cerr << "velmora: the connection to the display was lost\n";
      lesson::tellOutcome(std::cerr, outcome);
      if (signal != 0) console::endWithSignal(signal);
      return outcome.exitStatus();
    } catch (const console::RunInterrupted& interrupted) {
      window.restore();
      if (interrupted.signal != 0) console::endWithSignal(interrupted.signal);
      return 0;
    }
  } catch (const console::WindowUnavailable& unavailable) {
    std::cerr << "velmora: " << unavailable.what() << " (try --display terminal)\n";
    return usageExitStatus;
  }
}
