#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora_test {

// A program run by a test as a terminal would start it (every signal at its
// default, none blocked): its environment changed, its standard error (and,
// if asked, its standard output) kept in a file, stopped if it still runs when
// the test is done.
class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> setEnvironment;    // NAME=value
    std::vector<std::string> unsetEnvironment;  // NAME
    int inheritedFd = -1;                       // left open across the start
    // Its standard output goes to the same file as its standard error, else nowhere.
    bool keepOutput = false;
    // What it is stopped with when the test is done: a SIGTERM unanswered in two seconds is followed by a SIGKILL.
    int stopSignal = SIGTERM;
  };

  ChildProcess(const std::vector<std::string>& arguments, const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The exit status (128 + the signal for a killed process) once it ended
  // within the timeout, waited for on its pidfd; nothing while it still runs.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  // What it wrote to its standard error (and output) so far.
  std::string output() const;
  void signal(int number) const;
  pid_t pid() const { return pid_; }

  // Where the program lies on PATH, if anywhere.
  static std::optional<std::filesystem::path> find(const std::string& program);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  int stopSignal_ = SIGTERM;
  std::filesystem::path outputFile_;
};

}  // namespace velmora_test
