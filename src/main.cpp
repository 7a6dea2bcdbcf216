#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/failures.h"
#include "console/terminal/terminal_backend.h"
#ifdef VELMORA_WINDOW
#include "console/window/window_backend.h"
#endif
#include "frame/dos_drives.h"
#include "frame/lesson.h"
#include "frame/options.h"
#include "frame/screen_chain.h"

namespace {

constexpr int usageExitStatus = 2;
constexpr int failureExitStatus = 1;

frame::DosDrives drivesFrom(const frame::Options& options) {
  frame::DosDrives drives;
  drives.map('M', frame::DosDrives::defaultFolder(), true);
  for (const auto& [letter, folder] : options.drives) drives.map(letter, folder);
  return drives;
}

// Runs the lesson on a back-end, which is given back before anything is said
// on standard error.
template <typename Backend>
int runOn(Backend& backend, const frame::Options& options) {
  frame::DosDrives drives = drivesFrom(options);
  console::Console screen(backend.backend());
  frame::Lesson lesson{{}, screen, drives};
  const frame::RunOutcome outcome = frame::runLesson(lesson);
  backend.restore();
  if (!outcome.failureReport.empty()) std::cerr << "velmora: " << outcome.failureReport << "\n";
  return outcome.exitStatus;
}

// A signal or an unexpected failure gives the terminal back too, through the
// back-end's destructor.
int runInTerminal(const frame::Options& options) {
  console::TerminalBackend terminal(options.stepNs);
  return runOn(terminal, options);
}

// Closing the window ends the run like its normal end: the back-end reports it
// as an interruption with signal 0.
int runInWindow(const frame::Options& options) {
#ifdef VELMORA_WINDOW
  try {
    console::WindowBackend window(options.stepNs);
    try {
      return runOn(window, options);
    } catch (const console::RunInterrupted&) {
      window.restore();
      return 0;
    }
  } catch (const console::WindowUnavailable& unavailable) {
    std::cerr << "velmora: " << unavailable.what() << " (try --display terminal)\n";
    return usageExitStatus;
  }
#else
  (void)options;
  std::cerr << "velmora: this velmora was built without a window (SDL2 was missing when it was built); "
               "use --display terminal\n";
  return usageExitStatus;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = frame::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::cerr << "velmora: " << parsed.error << "\n";
    return usageExitStatus;
  }
  if (parsed.options.help) {
    std::cout << frame::usageText();
    return 0;
  }
  if (parsed.options.version) {
    std::cout << "velmora " << VELMORA_VERSION << "\n";
    return 0;
  }
  if (parsed.options.display == frame::Options::Display::window) return runInWindow(parsed.options);
  if (const auto reason = console::TerminalBackend::unusableReason()) {
    std::cerr << "velmora: " << *reason << "\n";
    return usageExitStatus;
  }

  try {
    return runInTerminal(parsed.options);
  } catch (const console::RunInterrupted& interrupted) {
    console::endWithSignal(interrupted.signal);
  } catch (const std::exception& failure) {
    std::cerr << "velmora: " << failure.what() << "\n";
    return failureExitStatus;
  }
}
