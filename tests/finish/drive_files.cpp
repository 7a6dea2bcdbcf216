/*
 * Helpers with which the tests look at a drive folder, build the expected bytes of a result file,
 * and run code in a forked child. The child hands its result back as text through a pipe, so the
 * caller sees that string and whatever changed on disk, but no change to objects in memory.
 */
#include "drive_files.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace velmora_test {

std::string fileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> pathsUnder(const std::filesystem::path& folder) {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    paths.push_back(entry.path().lexically_relative(folder).string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string scoreFileBytes(const std::vector<std::string>& header, const std::map<int, std::string>& notes) {
  std::string bytes;
  for (const std::string& line : header) bytes += line + "\r\n";
  // Items without a note still get their line end, so three header lines give a file of 103 lines.
  // Keys outside 1 to 100 are ignored.
  for (int item = 1; item <= 100; ++item) {
    const auto note = notes.find(item);
    bytes += (note == notes.end() ? std::string() : note->second) + "\r\n";
  }
  return bytes;
}

// Test checks that fail inside `body` are recorded in the child's memory alone; whatever matters
// has to be in the returned string.
std::string inChildProcess(const std::function<std::string()>& body) {
  int channel[2];
  if (pipe(channel) != 0) throw std::runtime_error("cannot make a pipe");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("cannot fork");
  if (child == 0) {
    close(channel[0]);
    std::string result;
    try {
      result = body();
    } catch (...) {
      result = "the child process threw";
    }
    // A pipe may take less than was offered, so the rest is sent in further rounds.
    for (std::size_t sent = 0; sent < result.size();) {
      const ssize_t n = write(channel[1], result.data() + sent, result.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    // Leaves without running destructors or exit handlers, which belong to the parent's copy of
    // the test program.
    _exit(0);
  }
  // While the parent held this end open, its read loop would never see the end of the data.
  close(channel[1]);
  std::string result;
  char buffer[512];
  // Reading comes before waitpid: a child with more text than the pipe holds would block in write,
  // and the two would wait for each other.
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal, such as an alarm, yields this text whatever it had sent.
  if (!WIFEXITED(status)) return "the child process died";
  return result;
}

}  // namespace velmora_test
