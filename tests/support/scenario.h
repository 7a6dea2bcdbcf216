#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/headless/headless_backend.h"
#include "frame/dos_drives.h"
#include "frame/lesson.h"
#include "lesson/screen_chain.h"
#include "scratch_folder.h"

namespace velmora_test {

// A whole screen row: the text, then blanks up to column 40.
std::string padded(std::string_view text);

// Keys written as text, one keystroke per character; "\r" is Enter.
std::vector<console::Keystroke> keys(std::string_view text);

// A headless lesson with a scripted student: keys typed ahead, keys typed when
// the screen shows a text or when the program waits for a key, checks run at
// those moments; virtual counting steps, so a whole lesson runs at once.
// Drive M: is a fresh temporary folder.
class Scenario {
 public:
  enum class End { returned, endOfRun, waitingForKey, stepLimit, trapTaken };

  Scenario();
  Scenario(const Scenario&) = delete;
  Scenario& operator=(const Scenario&) = delete;

  // Typed ahead, before anything runs (or at the current virtual step).
  Scenario& type(std::string_view text);
  Scenario& press(console::Keystroke key);
  Scenario& typeAt(console::Steps at, std::vector<console::Keystroke> keys);
  // The script: each step waits for the ones before it.
  Scenario& whenShown(std::string_view text, std::string_view typed);
  Scenario& whenShown(std::string_view text, std::vector<console::Keystroke> keys);
  Scenario& whenIdle(std::string_view typed);
  Scenario& whenIdle(std::vector<console::Keystroke> keys);
  // Runs a check (or anything) as soon as the program waits with the text on screen.
  Scenario& onceShown(std::string_view text, std::function<void()> action);
  Scenario& onceIdle(std::function<void()> action);
  // The student registers as NAME of SECTION and chooses SPEED, with drive M:'s scores folder there.
  Scenario& registerAs(std::string_view name, std::string_view section, std::string_view speed = "3");

  // Runs from start-up to the end of the run, or until the script has nothing more to type.
  End runLesson();
  // Runs one routine over the lesson (start-up first where it needs the bank).
  End run(const std::function<void(frame::Lesson&)>& routine);
  void startUp();

  std::string row(int r) const { return console_.grid().rowText(r); }
  std::string text(int r, int column, int length) const;
  unsigned char cell(int r, int column) const { return console_.grid().cell(r, column); }
  bool shows(std::string_view text) const;
  int background() const { return console_.grid().background(); }
  int cursorRow() const { return console_.grid().cursorRow(); }
  int cursorColumn() const { return console_.grid().cursorColumn(); }
  console::Steps now() { return backend_.now(); }
  std::string screenDump() const;

  frame::LessonState& state() { return lesson_.state; }
  frame::Lesson& lesson() { return lesson_; }
  console::Console& console() { return console_; }
  console::HeadlessBackend& backend() { return backend_; }
  const std::filesystem::path& driveFolder() const { return driveFolder_.path(); }
  const lesson::RunOutcome& outcome() const { return outcome_; }
  bool scriptDone() const { return script_.empty(); }
  // The script's reaction to a wait; a custom wait hook calls it to keep the script going.
  void followScript(bool waitingForKey);

 private:
  struct Step {
    enum class Trigger { shown, idle } trigger;
    std::string text;
    std::vector<console::Keystroke> keys;
    std::function<void()> action;
  };

  bool ready(const Step& step, bool waitingForKey) const;

  console::HeadlessBackend backend_;
  console::Console console_;
  ScratchFolder driveFolder_{"velmora-test"};
  frame::DosDrives drives_;
  frame::Lesson lesson_;
  std::deque<Step> script_;
  lesson::RunOutcome outcome_;
  mutable std::uint64_t scannedVersion_ = ~std::uint64_t{0};
  mutable std::string scannedText_;
  mutable bool scannedResult_ = false;
};

}  // namespace velmora_test
