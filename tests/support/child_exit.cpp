/*
 * Waits for a child by polling its pidfd until a deadline, then tries once, without blocking, to
 * reap it. That waitpid result alone decides the answer, whatever poll returned.
 */
#include "child_exit.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace velmora_test {

namespace {

int exitStatusOf(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

std::optional<int> reaped(pid_t pid) {
  int waitStatus = 0;
  if (waitpid(pid, &waitStatus, WNOHANG) == pid) return exitStatusOf(waitStatus);
  return std::nullopt;
}

}  // namespace

std::optional<int> waitForChildExit(pid_t pid, std::chrono::milliseconds timeout) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) throw std::system_error(errno, std::generic_category(), "pidfd_open");
  const auto giveUpAt = std::chrono::steady_clock::now() + timeout;
  pollfd ended{pidfd, POLLIN, 0};
  for (;;) {
    // Recomputed after each interrupted poll, so signals do not stretch the timeout. Rounding up
    // turns 0.4 ms left into 1 rather than 0, and max keeps a passed deadline from becoming a
    // negative timeout, which poll takes as endless.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUpAt - std::chrono::steady_clock::now());
    const int ready = poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    break;
  }
  close(pidfd);
  return reaped(pid);
}

}  // namespace velmora_test
