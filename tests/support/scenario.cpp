/*
 * Drives a lesson on a headless console with a scripted student. Queued steps stand in script_;
 * when the running program waits, the backend's hook calls followScript, which types the keys and
 * runs the actions of the front steps that are ready. run turns the way the routine ended into an
 * End. A step that isn't ready holds back those behind it.
 */
#include "scenario.h"

#include "console/failures.h"
#include "frame/start_up.h"

namespace velmora_test {

std::string padded(std::string_view text) {
  std::string row(text);
  row.resize(console::gridColumns, ' ');
  return row;
}

std::vector<console::Keystroke> keys(std::string_view text) {
  std::vector<console::Keystroke> result;
  // Goes through unsigned char so that a code above 127 does not turn negative where char is
  // signed.
  for (char c : text) result.push_back(console::Keystroke::of(static_cast<unsigned char>(c)));
  return result;
}

Scenario::Scenario()
    : console_(backend_.backend()),
      lesson_{{}, console_, drives_} {
  drives_.map('M', driveFolder_.path());
  backend_.onWait([this](bool waitingForKey) { followScript(waitingForKey); });
}

Scenario& Scenario::type(std::string_view text) { return typeAt(backend_.now(), keys(text)); }

Scenario& Scenario::press(console::Keystroke key) { return typeAt(backend_.now(), {key}); }

Scenario& Scenario::typeAt(console::Steps at, std::vector<console::Keystroke> typed) {
  for (auto key : typed) backend_.typeAt(at, key);
  return *this;
}

Scenario& Scenario::whenShown(std::string_view text, std::string_view typed) {
  return whenShown(text, keys(typed));
}

Scenario& Scenario::whenShown(std::string_view text, std::vector<console::Keystroke> typed) {
  script_.push_back({Step::Trigger::shown, std::string(text), std::move(typed), {}});
  return *this;
}

Scenario& Scenario::registerAs(std::string_view name, std::string_view section, std::string_view speed) {
  // Made at once, while the script is being written, not when the student registers.
  std::filesystem::create_directories(driveFolder() / "USER_PRG" / "SCORES");
  return whenShown("CAPS LOCK ON", "x")
      .whenShown("PRESS S TO START", "S")
      .whenShown("LOGIN NAME", std::string(name) + "\r")
      .whenShown("CLASS SECTION", std::string(section) + "\r")
      .whenShown("DIRECTIONS:", "C")
      .whenShown("CHOOSE A SPEED", speed);
}

Scenario& Scenario::whenIdle(std::string_view typed) { return whenIdle(keys(typed)); }

Scenario& Scenario::whenIdle(std::vector<console::Keystroke> typed) {
  script_.push_back({Step::Trigger::idle, {}, std::move(typed), {}});
  return *this;
}

Scenario& Scenario::onceShown(std::string_view text, std::function<void()> action) {
  script_.push_back({Step::Trigger::shown, std::string(text), {}, std::move(action)});
  return *this;
}

Scenario& Scenario::onceIdle(std::function<void()> action) {
  script_.push_back({Step::Trigger::idle, {}, {}, std::move(action)});
  return *this;
}

Scenario::End Scenario::runLesson() {
  // outcome_ is set only when the lesson returns; after an exception it keeps its earlier value.
  return run([this](frame::Lesson& lesson) { outcome_ = lesson::runLesson(lesson); });
}

Scenario::End Scenario::run(const std::function<void(frame::Lesson&)>& routine) {
  try {
    routine(lesson_);
  } catch (const console::HeadlessIdle& idle) {
    return idle.stepLimitReached ? End::stepLimit : End::waitingForKey;
  } catch (const console::TrapTaken&) {
    return End::trapTaken;
  }
  return backend_.finished() ? End::endOfRun : End::returned;
}

void Scenario::startUp() { frame::startUp(lesson_); }

std::string Scenario::text(int r, int column, int length) const {
  // Columns count from 1: in a row that starts with "? OPC", column 3 and length 3 give OPC.
  return row(r).substr(static_cast<std::size_t>(column - 1), static_cast<std::size_t>(length));
}

bool Scenario::shows(std::string_view wanted) const {
  for (int r = 1; r <= console::gridRows; ++r) {
    if (row(r).find(wanted) != std::string::npos) return true;
  }
  return false;
}

std::string Scenario::screenDump() const {
  std::string dump;
  for (int r = 1; r <= console::gridRows; ++r) dump += row(r) + "|\n";
  return dump;
}

bool Scenario::ready(const Step& step, bool waitingForKey) const {
  if (step.trigger == Step::Trigger::shown) {
    // Scanning the screen at every wait would dominate a whole lesson's run time.
    const auto version = console_.grid().version();
    // The last result holds while both the screen version and the wanted text stay the same. The
    // text counts too, since the next step may look for another one on an unchanged screen.
    if (version != scannedVersion_ || step.text != scannedText_) {
      scannedVersion_ = version;
      scannedText_ = step.text;
      scannedResult_ = shows(step.text);
    }
    return scannedResult_;
  }
  // Keys typed earlier must be used up first, so that one answer does not run into the next
  // question.
  return waitingForKey && console_.pendingKeys() == 0 && !backend_.keyReady();
}

void Scenario::followScript(bool waitingForKey) {
  while (!script_.empty() && ready(script_.front(), waitingForKey)) {
    // Taken off the queue before its keys and action run, so an action may queue more steps or
    // enter followScript again without repeating this one. In the last step's action scriptDone is
    // already true.
    Step step = std::move(script_.front());
    script_.pop_front();
    typeAt(backend_.now(), step.keys);
    if (step.action) step.action();
  }
}

}  // namespace velmora_test
