#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "child_exit.h"

namespace velmora_test {

namespace {

constexpr auto stopTimeout = std::chrono::seconds(2);


}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const Options& options) {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-stderr-XXXXXX").string();
  const int errorFd = mkstemp(pattern.data());
  if (errorFd < 0) throw std::runtime_error("cannot make a file for standard error");
  errorFile_ = pattern;

  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot start " + arguments.front());
  if (pid_ == 0) {
    for (const auto& name : options.unsetEnvironment) unsetenv(name.c_str());
    for (const auto& setting : options.setEnvironment) putenv(const_cast<char*>(setting.c_str()));
    if (options.inheritedFd >= 0) fcntl(options.inheritedFd, F_SETFD, 0);
    const int nullFd = open("/dev/null", O_RDWR);
    dup2(nullFd, STDIN_FILENO);
    dup2(nullFd, STDOUT_FILENO);
    dup2(errorFd, STDERR_FILENO);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(errorFd);
}

ChildProcess::~ChildProcess() {
  // Asked first, so that a server can clean up after itself.
  if (!status_) {
    kill(pid_, SIGTERM);
    if (!waitForExit(stopTimeout)) {
      kill(pid_, SIGKILL);
      int ignored = 0;
      waitpid(pid_, &ignored, 0);
    }
  }
  std::error_code ignored;
  std::filesystem::remove(errorFile_, ignored);
}

std::optional<int> ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  if (!status_) status_ = velmora_test::waitForChildExit(pid_, timeout);
  return status_;
}

std::string ChildProcess::errorOutput() const {
  std::ifstream in(errorFile_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::filesystem::path> ChildProcess::find(const std::string& program) {
  const char* path = getenv("PATH");
  std::istringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const auto candidate = std::filesystem::path(folder) / program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace velmora_test
