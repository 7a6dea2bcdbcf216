/*
 * Runs the server binary as a child process in a temporary folder of its own, and learns from its
 * printed output when it is ready and on which port. The constructor goes in order: folders,
 * command line, output file, fork, then a polling loop, after which the port and the token are
 * read. Once the exit status has been collected it is kept, and both waitForExit() and the
 * destructor go by it.
 */
#include "server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "child_exit.h"

namespace serve_test {

namespace {

constexpr auto startedWithin = std::chrono::seconds(15);
// How often its output file is read again while it starts.
constexpr auto outputReadEvery = std::chrono::milliseconds(10);

std::filesystem::path makeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-serve-process-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}


}  // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& wrapper)
    : folder_(makeFolder()), drive_(folder_ / "drive"), outputFile_(folder_ / "output") {
  std::filesystem::create_directories(drive_ / "USER_PRG" / "SCORES");
  const auto tokenFile = folder_ / "token";
  // With a wrapper, its program becomes argv[0] and gets the server's command line as its last
  // arguments.
  std::vector<std::string> command = wrapper;
  for (std::string each : std::vector<std::string>{VELMORA_SERVE_BINARY, "--listen", "127.0.0.1:0", "--drive",
                                                   "M=" + drive_.string(), "--token-file", tokenFile.string(),
                                                   "--state-dir", (folder_ / "state").string()})
    command.push_back(std::move(each));
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers reach into command's strings, so command must not change before the exec.
  for (auto& each : command) argv.push_back(each.data());
  argv.push_back(nullptr);

  const int outputFd = open(outputFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (outputFd < 0) throw std::runtime_error("cannot make the server's output file");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot start velmora-serve");
  if (pid_ == 0) {
    // As a terminal would start it, whatever the test runner ignores or blocks.
    for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int nullFd = open("/dev/null", O_RDONLY);
    dup2(nullFd, STDIN_FILENO);
    dup2(outputFd, STDOUT_FILENO);
    dup2(outputFd, STDERR_FILENO);
    execvp(argv[0], argv.data());
    // Reached only when the exec failed; _exit skips the exit handlers and buffers copied from the
    // test process.
    _exit(127);
  }
  close(outputFd);

  // The slash and newline after the digits keep a half-written line from giving a shortened port.
  const std::regex studentPage("student page: http://127\\.0\\.0\\.1:(\\d+)/\n");
  const auto giveUpAt = std::chrono::steady_clock::now() + startedWithin;
  std::smatch found;
  std::string text;
  // found points into text, so text has to outlive the loop.
  while (!std::regex_search(text = output(), found, studentPage) || text.find("teacher page:") == std::string::npos) {
    // This wait is also the pause between two readings, cut short when the child ends.
    if (waitForExit(outputReadEvery) || std::chrono::steady_clock::now() > giveUpAt)
      throw std::runtime_error("velmora-serve did not start:\n" + text);
  }
  port_ = static_cast<unsigned short>(std::stoi(found[1]));
  std::getline(std::ifstream(tokenFile), token_);
}

ServerProcess::~ServerProcess() {
  // A collected child's pid may already belong to another process, so it must not be killed.
  if (!status_) {
    kill(pid_, SIGKILL);
    int ignored = 0;
    waitpid(pid_, &ignored, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string ServerProcess::output() const {
  std::ifstream in(outputFile_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void ServerProcess::signal(int number) const { kill(pid_, number); }

std::optional<int> ServerProcess::waitForExit(std::chrono::milliseconds timeout) {
  // A child can be collected only once, so later calls return the kept status; after a timeout the
  // next call waits again.
  if (!status_) status_ = velmora_test::waitForChildExit(pid_, timeout);
  return status_;
}

}  // namespace serve_test
