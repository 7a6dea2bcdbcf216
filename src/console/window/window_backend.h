#pragma once

#include <memory>
#include <stdexcept>

#include "console/backend.h"
#include "console/host/host_clock.h"

namespace console {

// No window could be opened: no desktop to open it on, or SDL could not draw.
struct WindowUnavailable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The lesson in a desktop window drawn with SDL2: the PC's 320 x 200 screen
// scaled by a whole factor with its 4:3 aspect kept, Alt+Enter for full
// screen, keys from SDL's text input, the beep through SDL audio (silent
// without a sound device), and counting steps waited blocking until an event,
// a signal or the deadline comes. Closing the window ends the run: readKey and waitForInput then
// throw RunInterrupted with signal 0. A display that goes away (the desktop
// session ended, its X server stopped) is a hang-up: they throw
// RunInterrupted with SIGHUP, and nothing more is drawn.
class WindowBackend final : public Display, public Keyboard, public StepClock {
 public:
  // Throws WindowUnavailable.
  explicit WindowBackend(long long stepNs);
  ~WindowBackend() override;
  WindowBackend(const WindowBackend&) = delete;
  WindowBackend& operator=(const WindowBackend&) = delete;

  Backend backend() { return {*this, *this, *this, wallClock_}; }
  // Closes the window and the sound; safe to call more than once.
  void restore();
  // The window's display went away during the run.
  bool displayLost() const;

  void present(const TextGrid& grid, bool cursorShown) override;
  void beep() override;
  void finish() override;
  std::optional<Keystroke> readKey() override;
  Steps now() override;
  void waitForInput(std::optional<Steps> deadline) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
  HostWallClock wallClock_;
};

}  // namespace console
