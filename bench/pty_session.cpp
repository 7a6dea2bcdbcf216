/*
 * Runs a program in a pseudo-terminal and measures it from outside. Output enters through readSome
 * alone, which logs each piece's time and size in chunks_ and adds its text to pending_. Searches
 * consume pending_ up to their match and collect empties it, so a later search never sees old
 * text. Nothing reads in the background: a child that writes much can block until the caller reads
 * again.
 */
#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bench {

// Returns only in the parent; the child either becomes the command or exits. The command needs at
// least the program's path, since execv does not search PATH.
PtyChild startInPty(const std::vector<std::string>& command, int rows, int columns, const std::vector<int>& cores) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  PtyChild child;
  child.pid = forkpty(&child.master, nullptr, nullptr, &size);
  if (child.pid < 0) throw std::runtime_error("forkpty failed");
  if (child.pid == 0) {
    // Set before execv, because the affinity survives it and passes to threads started later.
    if (!cores.empty()) {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (const int core : cores) CPU_SET(core, &set);
      sched_setaffinity(0, sizeof set, &set);
    }
    std::vector<char*> argv;
    for (const auto& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    setenv("TERM", "xterm-256color", 1);
    execv(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent. The status 127
    // follows the shell's custom for a command that could not run.
    _exit(127);
  }
  return child;
}

PtySession::PtySession(const std::vector<std::string>& command, int rows, int columns, const std::vector<int>& cores) {
  const PtyChild child = startInPty(command, rows, columns, cores);
  pid_ = child.pid;
  master_ = child.master;
}

PtySession::~PtySession() {
  // After finish has reaped the child, pid_ is -1, so a reused process number is never signalled.
  // Otherwise waitpid keeps the killed child from staying a zombie.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtySession::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(master_, bytes.data(), bytes.size());
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void PtySession::resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(master_, TIOCSWINSZ, &size);
}

// Returns 0 alike for a timeout, an error and the end of output.
std::size_t PtySession::readSome(std::chrono::milliseconds timeout) {
  pollfd fd{master_, POLLIN, 0};
  if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return 0;
  char buffer[65536];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got <= 0) return 0;
  const auto bytes = static_cast<std::size_t>(got);
  chunks_.push_back({Clock::now(), bytes});
  pending_.append(buffer, bytes);
  return bytes;
}

Clock::time_point PtySession::timeOf(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (const auto found = pending_.find(text); found != std::string::npos) {
      pending_.erase(0, found + text.size());
      // The newest chunk's time: the search follows each read, so this is the chunk that completed
      // the text, unless the text was already waiting.
      return chunks_.empty() ? Clock::now() : chunks_.back().at;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return {};
    readSome(left);
  }
}

bool PtySession::waitFor(std::string_view text, std::chrono::milliseconds timeout) {
  return timeOf(text, timeout) != Clock::time_point{};
}

std::vector<OutputChunk> PtySession::collect(std::chrono::milliseconds duration) {
  const std::size_t first = chunks_.size();
  const auto deadline = Clock::now() + duration;
  // The extra millisecond makes up for the cast rounding down; without it, poll would get 0 and
  // spin through the last fraction.
  for (auto now = Clock::now(); now < deadline; now = Clock::now())
    readSome(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1));
  pending_.clear();
  return {chunks_.begin() + static_cast<std::ptrdiff_t>(first), chunks_.end()};
}

double PtySession::cpuSeconds() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  std::getline(stat, line);
  // Fields after the command name, which is in parentheses and may hold blanks.
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  // The first field after the name is number 3; 14 and 15 are user and system ticks. At 100 ticks
  // a second, 150 and 50 make 2 s.
  for (int index = 3; fields >> field; ++index) {
    if (index == 14 || index == 15) ticks += std::stol(field);
    if (index == 15) break;
  }
  return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long PtySession::peakResidentKib() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Keeps reading so that the child cannot block on output while it ends. Death by signal 9 gives
// 137; at the timeout the child still runs, and the destructor kills it.
int PtySession::finish(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  int status = 0;
  while (Clock::now() < deadline) {
    readSome(std::chrono::milliseconds(10));
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
  return -1;
}

}  // namespace bench
