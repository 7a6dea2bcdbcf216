#include "wait_timing.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/terminal/terminal_backend.h"

namespace bench {

namespace {

struct Length {
  long long steps;
  int runs;
};
constexpr Length lengths[] = {{1'000, 20}, {10'000, 10}, {100'000, 5}, {1'000'000, 1}};

// In the child: each wait as the console waits, until the clock has passed the deadline.
void timeWaits(long long stepNs, int results) {
  console::TerminalBackend terminal(stepNs);
  for (const Length& length : lengths) {
    double total = 0;
    for (int run = 0; run < length.runs; ++run) {
      const auto start = std::chrono::steady_clock::now();
      const console::Steps deadline = terminal.now() + length.steps;
      while (terminal.now() < deadline) terminal.waitForInput(deadline);
      total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const std::string line = std::to_string(length.steps) + " " + std::to_string(total / length.runs) + "\n";
    if (write(results, line.data(), line.size()) < 0) break;
  }
  terminal.restore();
}

}  // namespace

std::vector<WaitTiming> timeTerminalWaits(long long stepNs) {
  int results[2];
  if (pipe(results) != 0) return {};
  int terminal = -1;
  winsize size{};
  size.ws_row = 30;
  size.ws_col = 80;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  if (child == 0) {
    close(results[0]);
    setenv("TERM", "xterm-256color", 1);
    timeWaits(stepNs, results[1]);
    _exit(0);
  }
  close(results[1]);
  std::string text;
  for (;;) {
    pollfd fds[2] = {{terminal, POLLIN, 0}, {results[0], POLLIN, 0}};
    if (poll(fds, 2, 60'000) <= 0) break;
    char buffer[4096];
    // The child's screen output is read only so that it never blocks.
    if (fds[0].revents & POLLIN) {
      if (read(terminal, buffer, sizeof buffer) <= 0) fds[0].fd = -1;
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      const ssize_t got = read(results[0], buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
  }
  waitpid(child, nullptr, 0);
  close(results[0]);
  close(terminal);

  std::vector<WaitTiming> timings;
  long long steps = 0;
  double seconds = 0;
  for (const char* line = text.c_str(); std::sscanf(line, "%lld %lf", &steps, &seconds) == 2;) {
    timings.push_back({steps, static_cast<double>(steps * stepNs) / 1e9, seconds});
    line = std::strchr(line, '\n');
    if (!line) break;
    ++line;
  }
  return timings;
}

}  // namespace bench
