/*
 * Turns the command line and the setting file into one lesson run, in the terminal or in a window.
 * Options, drives and items are settled first, and a refusal there ends the program before a
 * display opens. The terminal display is driven from here, while the window display is a module
 * loaded at run time that receives the same options, drives and items.
 */
#include <dlfcn.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "console/failures.h"
#include "console/host/signal_watch.h"
#include "console/terminal/terminal_backend.h"
#include "window_entry.h"
#include "program/drive_setting.h"
#include "program/item_set_file.h"
#include "program/options.h"
#include "lesson/lesson_run.h"

namespace {

// For a program that ends without starting a lesson; a run that failed gives
// lesson::failureExitStatus, 1, instead.
constexpr int usageExitStatus = 2;

// A signal or an unexpected failure gives the terminal back too, through the
// back-end's destructor.
int runInTerminal(const program::Options& options, const frame::DosDrives& drives, const frame::SharedItemSet& items) {
  console::TerminalBackend terminal(options.lesson.stepNs);
  // The set was read once before the run, so each restart gets the same items.
  const lesson::RunOutcome outcome = lesson::runLessonOn(terminal.backend(), drives, [items] { return items; });
  // Must precede the messages, which belong on the user's own terminal and not on the lesson's
  // screen.
  terminal.restore();
  lesson::tellOutcome(std::cerr, outcome);
  // Looked at before the exit status, because a cut-off run carries its signal even when writing
  // its result file failed.
  if (outcome.interruptedBy) console::endWithSignal(*outcome.interruptedBy);
  return outcome.exitStatus();
}

// Beside the program in the build tree; in the module folder once installed.
std::optional<std::filesystem::path> windowModule() {
  std::error_code error;
  const auto programFolder = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
  for (const auto& module : {programFolder / windowModuleName, programFolder / VELMORA_MODULE_DIR / windowModuleName}) {
    // With an error code given, a place that cannot be examined counts as having no module instead
    // of throwing.
    if (std::filesystem::is_regular_file(module, error)) return module.lexically_normal();
  }
  return std::nullopt;
}

int runInWindow(const program::Options& options, const frame::DosDrives& drives, const frame::SharedItemSet& items) {
  const auto module = windowModule();
  if (!module) {
    std::cerr << "velmora: the window display is not installed with this velmora (its package is velmora-window; "
                 "a velmora built without SDL2 has none); use --display terminal\n";
    return usageExitStatus;
  }
  // RTLD_NOW resolves the module's functions here, so a missing one is reported at once and not in
  // the middle of a lesson.
  void* loaded = dlopen(module->c_str(), RTLD_NOW | RTLD_LOCAL);
  const auto entry = loaded ? reinterpret_cast<WindowEntry>(dlsym(loaded, windowEntryName)) : nullptr;
  if (!entry) {
    std::cerr << "velmora: cannot load the window display: " << dlerror() << "\n";
    return usageExitStatus;
  }
  return entry(options, drives, items);
}

}  // namespace

int main(int argc, char** argv) {
  const auto parsed = program::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::cerr << "velmora: " << parsed.error << "\n";
    return usageExitStatus;
  }
  if (parsed.options.version) {
    std::cout << "velmora " << VELMORA_VERSION << "\n";
    return 0;
  }
  // Before any display: a lesson that could not keep its result is not started.
  const program::DriveSetting drives = program::driveSettingAtStartUp(VELMORA_SETTING_FILE, parsed.options.lesson.drives);
  // Answered before the drives are judged, so the help can still be read when drive M: is refused.
  if (parsed.options.help) {
    std::cout << program::usageText() << "\n" << program::describeDriveM(drives);
    return 0;
  }
  if (!drives.usable()) {
    std::cerr << "velmora: " << drives.refusal << "\n";
    return usageExitStatus;
  }
  // --items over the setting file's items=; a set that does not fit starts no lesson.
  const std::filesystem::path itemsFile = parsed.options.itemsFile.empty() ? drives.itemsFile : parsed.options.itemsFile;
  frame::SharedItemSet items;
  if (!itemsFile.empty()) {
    const exercise::ItemSetReading reading = program::readItemSetFile(itemsFile);
    if (!reading.set) {
      std::cerr << "velmora: " << program::refusalText(itemsFile, reading);
      return usageExitStatus;
    }
    items = reading.set;
  }
  lesson::writeWaitingResults(drives.drives, std::cerr);
  if (parsed.options.display == program::Options::Display::window)
    return runInWindow(parsed.options, drives.drives, items);
  if (const auto reason = console::TerminalBackend::unusableReason()) {
    std::cerr << "velmora: " << *reason << "\n";
    return usageExitStatus;
  }

  // Takes what gets past the run's own handling. A terminal back-end that was set up is destroyed
  // before a handler's body starts, so the message comes after the terminal is given back.
  try {
    return runInTerminal(parsed.options, drives.drives, items);
  } catch (const console::RunInterrupted& interrupted) {
    console::endWithSignal(interrupted.signal);
  } catch (const std::exception& failure) {
    std::cerr << "velmora: " << failure.what() << "\n";
    return lesson::failureExitStatus;
  }
}
