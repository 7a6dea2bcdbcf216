#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include "console/backend.h"

namespace console {

// Thrown when the program waits for a key that no script will ever send, or
// when virtual time passes the step limit.
struct HeadlessIdle {
  Steps at = 0;
  bool stepLimitReached = false;
};

// A back-end without a screen: virtual counting steps that pass at once, keys
// scheduled at virtual times, and a fixed date and time. Tests and benchmarks
// drive whole lessons with it.
class HeadlessBackend final : public Display, public Keyboard, public StepClock, public WallClock {
 public:
  // Called each time the program is about to wait; `forKey` is true when it
  // waits for a key without a deadline. A script reacts here by typing.
  using WaitHook = std::function<void(bool forKey)>;
  // Called with each new picture the display is given.
  using PresentHook = std::function<void(const TextGrid& grid)>;

  Backend backend() { return {*this, *this, *this, *this}; }

  void typeAt(Steps at, Keystroke key);
  void type(Keystroke key) { typeAt(now_, key); }
  void onWait(WaitHook hook) { hook_ = std::move(hook); }
  void onPresent(PresentHook hook) { presentHook_ = std::move(hook); }
  void setStepLimit(Steps limit) { stepLimit_ = limit; }
  void setLocalTime(const LocalTime& time) { localTime_ = time; }
  void setPace(int pace) { pace_ = pace; }
  // The display goes at virtual step `at`, as a signal or a closed window takes
  // it: from then on reading a key or waiting throws RunInterrupted{signal}.
  void interruptAt(Steps at, int signal) { interruption_ = {at, signal}; }
  void interrupt(int signal) { interruptAt(now_, signal); }
  bool keyReady() const { return !keys_.empty() && keys_.front().first <= now_; }

  int beeps() const { return beeps_; }
  int presents() const { return presents_; }
  bool finished() const { return finished_; }
  bool cursorShown() const { return cursorShown_; }

  void present(const TextGrid& grid, bool cursorShown) override;
  void beep() override { ++beeps_; }
  void finish() override { finished_ = true; }
  std::optional<Keystroke> readKey() override;
  Steps now() override { return now_; }
  void waitForInput(std::optional<Steps> deadline) override;
  int pace() override { return pace_; }
  LocalTime localTime() override { return localTime_; }

 private:
  void throwIfInterrupted() const;

  std::deque<std::pair<Steps, Keystroke>> keys_;
  std::optional<std::pair<Steps, int>> interruption_;
  WaitHook hook_;
  PresentHook presentHook_;
  Steps now_ = 0;
  Steps stepLimit_ = 4'000'000'000;
  LocalTime localTime_{1996, 3, 15, 10, 42, 7, 0};
  std::uint64_t shownVersion_ = ~std::uint64_t{0};
  int beeps_ = 0;
  int presents_ = 0;
  int pace_ = 1;
  bool finished_ = false;
  bool cursorShown_ = false;
};

}  // namespace console
