#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// A program started in a pseudo-terminal of its own: its process and the terminal's master side.
struct PtyChild {
  pid_t pid = -1;
  int master = -1;
};
// `cores`, when not empty: the only cores it and its threads may run on.
PtyChild startInPty(const std::vector<std::string>& command, int rows, int columns, const std::vector<int>& cores = {});

// One piece of output as it arrived from the program.
struct OutputChunk {
  Clock::time_point at;
  std::size_t bytes;
};

// The real program in a pseudo-terminal of its own, read and typed into like a
// terminal would, with the child's CPU time and memory read from /proc.
class PtySession {
 public:
  PtySession(const std::vector<std::string>& command, int rows, int columns, const std::vector<int>& cores = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  void send(std::string_view bytes);
  void resize(int rows, int columns);
  // Reads until the text has been written since the last call; false at the timeout.
  bool waitFor(std::string_view text, std::chrono::milliseconds timeout);
  // The moment the text was completed by the output, or Clock::time_point{} at the timeout.
  Clock::time_point timeOf(std::string_view text, std::chrono::milliseconds timeout);
  // Reads everything for a while, keeping when each piece came.
  std::vector<OutputChunk> collect(std::chrono::milliseconds duration);

  double cpuSeconds() const;
  long peakResidentKib() const;
  pid_t pid() const { return pid_; }
  // Waits for the program to end; its exit status, or -1 when it had to be killed.
  int finish(std::chrono::milliseconds timeout);

 private:
  std::size_t readSome(std::chrono::milliseconds timeout);

  int master_ = -1;
  pid_t pid_ = -1;
  std::string pending_;
  std::vector<OutputChunk> chunks_;
};

}  // namespace bench
