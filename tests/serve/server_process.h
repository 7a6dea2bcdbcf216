#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "scratch_folder.h"

namespace serve_test {

// The real velmora-serve as a child process, on a free loopback port, with a
// drive M:, a token file and a state folder (its lessons' journals) in a folder
// of its own; its output kept in a file.
// Killed, if it still runs, when the test is done.
class ServerProcess {
 public:
  // `wrapper`: a command the server is started under, such as prlimit and its options.
  ServerProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& wrapper = {});
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  unsigned short port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::filesystem::path& drive() const { return drive_; }
  std::string output() const;
  void signal(int number) const;
  // The exit status (128 + the signal for a killed process) once it ended within the timeout.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  // Killed (SIGKILL, as by a crash) and started again with the same options on the same folders, as
  // a service is after a crash; on another port. Its output is the new server's.
  void crashAndRestart();

 private:
  void start();

  velmora_test::ScratchFolder folder_;
  std::filesystem::path drive_;
  const std::vector<std::string> command_;
  std::optional<velmora_test::ChildProcess> child_;
  unsigned short port_ = 0;
  std::string token_;
};

}  // namespace serve_test
