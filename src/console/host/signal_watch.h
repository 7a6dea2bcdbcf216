#pragma once

#include <span>
#include <string_view>

struct termios;

namespace console {

// Signals as a lesson takes them. Every signal that would end the process is
// noted instead, so that the ordinary flow ends the run (RunInterrupted): the
// result file is written and the display given back, and then the process ends
// with the signal's own status (endWithSignal). SIGXFSZ and SIGPIPE are
// ignored, so that a write fails with an error the failure table knows. A
// fault of the program itself (SIGSEGV, SIGBUS, ...) cannot go on: it gives the
// terminal back in the handler and takes its course; the same signal sent by
// another process is a request to stop like any other. Signals ignored by
// whoever started the program (nohup) stay ignored. One watch at a time.
class SignalWatch {
 public:
  // The signals in `alsoWatched` only wake the program (a terminal's SIGWINCH).
  explicit SignalWatch(std::span<const int> alsoWatched = {});
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  struct Noted {
    // The first signal that asked the run to end, 0 for none.
    int stop = 0;
    // One of alsoWatched came.
    bool watched = false;
  };
  // What came since the last take().
  Noted take();
  // Readable when something came since the last take() or clearWake(); for a blocking wait.
  int wakeDescriptor() const;
  // Lets a waiter that only passes the wake-up on wait again, leaving what came for take().
  void clearWake();

  // Should the program crash, the terminal gets these modes and bytes first.
  void resetTerminalOnCrash(const termios& modes, std::string_view bytes);
  void noTerminalToReset();
};

// Ends the process the way the signal would have, once the display is given back.
[[noreturn]] void endWithSignal(int signal);

}  // namespace console
