#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora_test {

// A program run by a test: its environment changed, its standard error kept
// in a file, killed if it still runs when the test is done.
class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> setEnvironment;    // NAME=value
    std::vector<std::string> unsetEnvironment;  // NAME
    int inheritedFd = -1;                       // left open across the start
  };

  ChildProcess(const std::vector<std::string>& arguments, const Options& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The exit status (128 + the signal for a killed process) once it ended
  // within the timeout; nothing while it still runs.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  std::string errorOutput() const;
  pid_t pid() const { return pid_; }

  // Where the program lies on PATH, if anywhere.
  static std::optional<std::filesystem::path> find(const std::string& program);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path errorFile_;
};

}  // namespace velmora_test
