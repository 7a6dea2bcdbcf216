#include "wait_timing.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <cstring>
#include <string>

#include "console/console.h"
#include "console/terminal/terminal_backend.h"

namespace bench {

namespace {

struct Length {
  long long steps;
  int runs;
};
// 500 steps is the stop screen's blink, the shortest wait of the lesson.
constexpr Length lengths[] = {{500, 100}, {1'000, 50}, {10'000, 10}, {100'000, 3}, {1'000'000, 1}};

// In the child: each wait as the lesson waits, through the console, after a print
// that changes the screen (as the stop screen's blink does), so that the drawing
// before the wait counts too.
void timeWaits(long long stepNs, int results) {
  console::TerminalBackend terminal(stepNs);
  console::Console screen(terminal.backend());
  for (const Length& length : lengths) {
    std::vector<double> runs;
    for (int run = 0; run < length.runs; ++run) {
      screen.locate(13, 10);
      screen.print(run % 2 ? "STOP! CALL THE TEACHER." : "                       ");
      const auto start = std::chrono::steady_clock::now();
      screen.waitSteps(length.steps);
      runs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double mean = std::accumulate(runs.begin(), runs.end(), 0.0) / static_cast<double>(runs.size());
    std::nth_element(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(runs.size() / 2), runs.end());
    char line[96];
    std::snprintf(line, sizeof line, "%lld %.9f %.9f\n", length.steps, runs[runs.size() / 2], mean);
    if (write(results, line, std::strlen(line)) < 0) break;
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
  double median = 0;
  double mean = 0;
  for (const char* line = text.c_str(); std::sscanf(line, "%lld %lf %lf", &steps, &median, &mean) == 3;) {
    timings.push_back({steps, static_cast<double>(steps * stepNs) / 1e9, median, mean});
    line = std::strchr(line, '\n');
    if (!line) break;
    ++line;
  }
  return timings;
}

}  // namespace bench
