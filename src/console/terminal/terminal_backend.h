#pragma once

#include <memory>
#include <optional>
#include <string>

#include "console/backend.h"
#include "console/host/host_clock.h"

namespace console {

// The lesson in a real terminal, drawn with ncursesw: the 40 x 25 grid centred,
// keys read and decoded from the terminal, counting steps waited by the clock.
class TerminalBackend final {
 public:
  // Why the program cannot run here (standard input or output not a terminal), if so.
  static std::optional<std::string> unusableReason();

  explicit TerminalBackend(long long stepNs);
  ~TerminalBackend();
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  Backend backend();
  // Gives the terminal back as it was; safe to call more than once.
  void restore();

 private:
  // The display, the keyboard and the clock, with the platform's headers kept to the .cpp file.
  struct State;
  std::unique_ptr<State> state_;
  HostWallClock wallClock_;
};

}  // namespace console
