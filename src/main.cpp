#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/failures.h"
#include "console/terminal/terminal_backend.h"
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

// The terminal is given back before anything is said on standard error, also
// when a signal or an unexpected failure ends the run.
int runInTerminal(const frame::Options& options) {
  frame::DosDrives drives = drivesFrom(options);
  console::TerminalBackend terminal(options.stepNs);
  console::Console screen(terminal.backend());
  frame::Lesson lesson{{}, screen, drives};
  const frame::RunOutcome outcome = frame::runLesson(lesson);
  terminal.restore();
  if (!outcome.failureReport.empty()) std::cerr << "velmora: " << outcome.failureReport << "\n";
  return outcome.exitStatus;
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
