#include "console/terminal/terminal_backend.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <thread>

// Placeholder until the ncursesw back-end is built: no drawing, keys ignored.
namespace console {

struct TerminalBackend::State {
  long long stepNs;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

std::optional<std::string> TerminalBackend::unusableReason() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    return "velmora needs a terminal: run it from a terminal window, not with input or output redirected";
  return std::nullopt;
}

TerminalBackend::TerminalBackend(long long stepNs) : state_(std::make_unique<State>(State{stepNs})) {}
TerminalBackend::~TerminalBackend() { restore(); }
void TerminalBackend::restore() {}
void TerminalBackend::present(const TextGrid&, bool) {}
void TerminalBackend::beep() {}
void TerminalBackend::finish() {}
std::optional<Keystroke> TerminalBackend::readKey() { return std::nullopt; }

Steps TerminalBackend::now() {
  const auto elapsed = std::chrono::steady_clock::now() - state_->start;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / state_->stepNs;
}

void TerminalBackend::waitForInput(std::optional<Steps> deadline) {
  if (!deadline) {
    pause();
    return;
  }
  const Steps left = *deadline - now();
  if (left > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(left * state_->stepNs));
}

LocalTime TerminalBackend::localTime() {
  const auto clock = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(clock);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto centis =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock.time_since_epoch()).count() % 1000 / 10;
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
          static_cast<int>(centis)};
}

void endWithSignal(int signal) {
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  _exit(128 + signal);
}

}  // namespace console
