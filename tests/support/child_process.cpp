/*
 * Starts a program with fork and execvp, collects its output in a temporary file and stops it if
 * it still runs when the object is destroyed. Waiting goes through a pidfd with a deadline, and
 * waitpid then reads the exit status. That works only once per child, so the result is kept in
 * status_, and the destructor signals only while that is empty.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace velmora_test {

namespace {

constexpr auto stopTimeout = std::chrono::seconds(2);

int exitStatusOf(int waitStatus) {
  // A child killed by SIGKILL, signal 9, gives 137, as a shell would report it.
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

std::optional<int> reaped(pid_t pid) {
  int waitStatus = 0;
  if (waitpid(pid, &waitStatus, WNOHANG) == pid) return exitStatusOf(waitStatus);
  return std::nullopt;
}

std::optional<int> waitForChildExit(pid_t pid, std::chrono::milliseconds timeout) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) throw std::system_error(errno, std::generic_category(), "pidfd_open");
  const auto giveUpAt = std::chrono::steady_clock::now() + timeout;
  pollfd ended{pidfd, POLLIN, 0};
  for (;;) {
    // The deadline is fixed before the loop, so a poll repeated after EINTR gets only the time
    // left. Rounding up turns 0.4 ms into 1 ms rather than a zero wait that would give up early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUpAt - std::chrono::steady_clock::now());
    const int ready = poll(&ended, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    break;
  }
  close(pidfd);
  return reaped(pid);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const Options& options)
    : stopSignal_(options.stopSignal) {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-output-XXXXXX").string();
  const int outputFd = mkostemp(pattern.data(), O_CLOEXEC);
  if (outputFd < 0) throw std::runtime_error("cannot make a file for the output of " + arguments.front());
  outputFile_ = pattern;

  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot start " + arguments.front());
  if (pid_ == 0) {
    // As a terminal would start it, whatever the test runner ignores or blocks.
    for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const auto& name : options.unsetEnvironment) unsetenv(name.c_str());
    for (const auto& setting : options.setEnvironment) putenv(const_cast<char*>(setting.c_str()));
    if (options.inheritedFd >= 0) fcntl(options.inheritedFd, F_SETFD, 0);
    const int nullFd = open("/dev/null", O_RDWR);
    dup2(nullFd, STDIN_FILENO);
    // With keepOutput both descriptors are copies of outputFd and share its file offset, so the
    // two streams follow each other instead of overwriting. The copies lack close-on-exec and stay
    // open across execvp, while outputFd itself closes.
    dup2(options.keepOutput ? outputFd : nullFd, STDOUT_FILENO);
    dup2(outputFd, STDERR_FILENO);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which then sees status 127.
    _exit(127);
  }
  close(outputFd);
}

ChildProcess::~ChildProcess() {
  // A SIGTERM is asked first, so that a server can clean up after itself.
  if (!status_) {
    kill(pid_, stopSignal_);
    if (stopSignal_ == SIGKILL || !waitForExit(stopTimeout)) {
      kill(pid_, SIGKILL);
      int ignored = 0;
      // No time limit here, since SIGKILL can't be ignored; this reaps the child so that no zombie
      // stays.
      waitpid(pid_, &ignored, 0);
    }
  }
  std::error_code ignored;
  std::filesystem::remove(outputFile_, ignored);
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  if (!status_) status_ = waitForChildExit(pid_, timeout);
  return status_;
}

std::string ChildProcess::output() const {
  std::ifstream in(outputFile_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void ChildProcess::signal(int number) const { kill(pid_, number); }

std::optional<std::filesystem::path> ChildProcess::find(const std::string& program) {
  const char* path = getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    // An empty PATH entry leaves the bare program name, which is looked up in the current folder.
    const auto candidate = std::filesystem::path(folder) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace velmora_test
