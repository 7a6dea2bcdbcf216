#include <dlfcn.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "console/failures.h"
#include "console/signal_watch.h"
#include "console/terminal/terminal_backend.h"
#include "console/window/window_entry.h"
#include "lesson/lesson_run.h"
#include "frame/options.h"

namespace {

constexpr int usageExitStatus = 2;
constexpr int failureExitStatus = 1;

// A signal or an unexpected failure gives the terminal back too, through the
// back-end's destructor.
int runInTerminal(const frame::Options& options) {
  console::TerminalBackend terminal(options.stepNs);
  const lesson::RunOutcome outcome = lesson::runLessonOn(terminal.backend(), options);
  terminal.restore();
  if (outcome.savedResultFile) std::cerr << "velmora: the lesson was cut off; its result was written to " << outcome.savedResultFile->string() << "\n";
  if (!outcome.failureReport.empty())
    std::cerr << "velmora: " << outcome.failureReport << "\nvelmora: " << outcome.failureExplanation << "\n";
  if (outcome.interruptedBy) console::endWithSignal(*outcome.interruptedBy);
  return outcome.exitStatus;
}

int runInWindow(const frame::Options& options) {
  std::error_code error;
  const auto module = std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / windowModuleName;
  if (!std::filesystem::exists(module, error)) {
    std::cerr << "velmora: this velmora was built without a window (SDL2 was missing when it was built); "
                 "use --display terminal\n";
    return usageExitStatus;
  }
  void* loaded = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  const auto entry = loaded ? reinterpret_cast<WindowEntry>(dlsym(loaded, windowEntryName)) : nullptr;
  if (!entry) {
    std::cerr << "velmora: cannot load the window display: " << dlerror() << "\n";
    return usageExitStatus;
  }
  return entry(options);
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
