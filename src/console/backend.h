#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "console/keystroke.h"
#include "console/text_grid.h"

namespace console {

// Waits are counted in counting steps; a back-end decides how long one lasts.
using Steps = std::int64_t;

struct LocalTime {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int centisecond = 0;

  friend bool operator==(const LocalTime&, const LocalTime&) = default;
};

// What a back-end shows: the grid and the speaker.
class Display {
 public:
  virtual ~Display() = default;
  // Shows the grid; called before every wait, so cheap when nothing changed.
  virtual void present(const TextGrid& grid, bool cursorShown) = 0;
  virtual void beep() = 0;
  // End of run: lets a beep finish and clears the screen.
  virtual void finish() = 0;
};

// The keys a back-end has received, decoded to keystrokes.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Never waits.
  virtual std::optional<Keystroke> readKey() = 0;
  // A run starts (start-up), with the keys typed ahead that it inherits. A
  // keyboard that keeps a record of the lesson starts the record afresh here.
  virtual void runStarts(const std::vector<Keystroke>& typedAhead) { (void)typedAhead; }
};

// The counting-step clock. Waiting blocks instead of spinning, and ends early
// when a key arrives, so that every wait can act on F10 at once.
class StepClock {
 public:
  virtual ~StepClock() = default;
  virtual Steps now() = 0;
  // Returns when the keyboard has a key or, given a deadline, when it is reached.
  virtual void waitForInput(std::optional<Steps> deadline) = 0;
  // How many times as long the waits that follow the lesson's speed last. A
  // student who needs more time gets it from the back-end: the lesson's own
  // counts, and so its scoring, stay as they are.
  virtual int pace() { return 1; }
};

class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual LocalTime localTime() = 0;
};

struct Backend {
  Display& display;
  Keyboard& keyboard;
  StepClock& clock;
  WallClock& wallClock;
};

}  // namespace console
