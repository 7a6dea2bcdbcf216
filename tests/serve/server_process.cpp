/*
 * Runs the real velmora-serve as a child process, in a scratch folder that holds its drive, token
 * file and state. The constructor builds the command and start() runs it, then waits until the
 * output names both pages and takes the port from there and the token from its file.
 * crashAndRestart() kills the child and runs the same command on the same folder, so the next run
 * finds what the last one left on disk. The system picks a port at each start, so port_ is read
 * anew.
 */
#include "server_process.h"

#include <fstream>
#include <regex>
#include <stdexcept>

namespace serve_test {

namespace {

constexpr auto startedWithin = std::chrono::seconds(15);
// How often its output file is read again while it starts.
constexpr auto outputReadEvery = std::chrono::milliseconds(10);

// The wrapper's words come first, so that it can run the server as its own command.
std::vector<std::string> commandOf(const std::vector<std::string>& wrapper, const std::filesystem::path& folder,
                                   const std::vector<std::string>& arguments) {
  std::vector<std::string> command = wrapper;
  for (std::string each : std::vector<std::string>{VELMORA_SERVE_BINARY, "--listen", "127.0.0.1:0", "--drive",
                                                   "M=" + (folder / "drive").string(), "--token-file",
                                                   (folder / "token").string(), "--state-dir", (folder / "state").string()})
    command.push_back(std::move(each));
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

// Its output kept whole, and killed at the end, as nothing of it is looked at after.
velmora_test::ChildProcess::Options serverOptions() {
  velmora_test::ChildProcess::Options options;
  options.keepOutput = true;
  options.stopSignal = SIGKILL;
  return options;
}

std::filesystem::path withDrive(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder / "drive" / "USER_PRG" / "SCORES");
  return folder;
}

}  // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& wrapper)
    : folder_("velmora-serve-process"),
      drive_(withDrive(folder_.path()) / "drive"),
      command_(commandOf(wrapper, folder_.path(), arguments)) {
  start();
}

void ServerProcess::start() {
  child_.emplace(command_, serverOptions());
  // The closing line break keeps a line written only in part from giving a port cut short, such as
  // 81 for 8123.
  const std::regex studentPage("student page: http://127\\.0\\.0\\.1:(\\d+)/\n");
  const auto giveUpAt = std::chrono::steady_clock::now() + startedWithin;
  std::smatch found;
  std::string text;
  // found points into text, so text must stay unchanged until the port is taken from it.
  while (!std::regex_search(text = output(), found, studentPage) || text.find("teacher page:") == std::string::npos) {
    // The wait for an exit is also the pause between two reads.
    if (waitForExit(outputReadEvery) || std::chrono::steady_clock::now() > giveUpAt)
      throw std::runtime_error("velmora-serve did not start:\n" + text);
  }
  port_ = static_cast<unsigned short>(std::stoi(found[1]));
  std::getline(std::ifstream(folder_.path() / "token"), token_);
}

std::string ServerProcess::output() const { return child_->output(); }

void ServerProcess::signal(int number) const { child_->signal(number); }

std::optional<int> ServerProcess::waitForExit(std::chrono::milliseconds timeout) { return child_->waitForExit(timeout); }

void ServerProcess::crashAndRestart() {
  signal(SIGKILL);
  if (!waitForExit(startedWithin)) throw std::runtime_error("velmora-serve did not end at SIGKILL");
  child_.reset();
  start();
}

}  // namespace serve_test
