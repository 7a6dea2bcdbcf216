#pragma once

#include <memory>
#include <optional>
#include <string>

#include "console/backend.h"

namespace console {

// The lesson in a real terminal, drawn with ncursesw: the 40 x 25 grid centred,
// keys read and decoded from the terminal, counting steps waited by the clock.
class TerminalBackend final : public Display, public Keyboard, public StepClock, public WallClock {
 public:
  // Why the program cannot run here (standard input or output not a terminal), if so.
  static std::optional<std::string> unusableReason();

  explicit TerminalBackend(long long stepNs);
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  Backend backend() { return {*this, *this, *this, *this}; }
  // Gives the terminal back as it was; safe to call more than once.
  void restore();

  void present(const TextGrid& grid, bool cursorShown) override;
  void beep() override;
  void finish() override;
  std::optional<Keystroke> readKey() override;
  Steps now() override;
  void waitForInput(std::optional<Steps> deadline) override;
  LocalTime localTime() override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace console
