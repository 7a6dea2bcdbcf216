/*
 * Passes file calls on to the POSIX service unless a scripted limit or error steps in, and gives
 * tests ways to read back what a folder holds. Write calls on one object draw on a single running
 * total, whichever descriptor they use. A separate helper runs code in a forked child and brings
 * its string result back through a pipe.
 */
#include "drive_files.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace velmora_test {

namespace fs = std::filesystem;

int ScriptedFiles::write(int descriptor, std::string_view bytes, std::size_t& written) {
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  written = 0;
  if (taken_ >= room) return failure;
  // The smallest of three limits wins: with 10 bytes offered, mostPerWrite 4 and 3 bytes of room
  // left, at most 3 are passed on. Once they are taken, the next call returns `failure`. The check
  // above also keeps room - taken_ from wrapping round.
  const int error = PosixFileService::write(descriptor, bytes.substr(0, std::min({bytes.size(), mostPerWrite, room - taken_})), written);
  taken_ += written;
  return error;
}

int ScriptedFiles::sync(int descriptor) { return syncFailure ? syncFailure : PosixFileService::sync(descriptor); }

int ScriptedFiles::close(int descriptor) {
  // The real close runs even when a failure is scripted; the scripted error only replaces its
  // result.
  const int error = PosixFileService::close(descriptor);
  return closeFailure ? closeFailure : error;
}

int ScriptedFiles::rename(const fs::path& from, const fs::path& to) {
  return renameFailure ? renameFailure : PosixFileService::rename(from, to);
}

std::map<std::string, std::string> folderSnapshot(const fs::path& folder) {
  std::map<std::string, std::string> snapshot;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // Looks at a link itself rather than what it points to, so a dangling link is recorded by its
    // target path like any other.
    const fs::file_status status = entry.symlink_status();
    std::string& seen = snapshot[entry.path().lexically_relative(folder).string()];
    seen = std::to_string(static_cast<int>(status.type())) + " " +
           std::to_string(static_cast<unsigned>(status.permissions())) + " ";
    if (fs::is_symlink(status)) seen += fs::read_symlink(entry.path()).string();
    else if (fs::is_regular_file(status)) seen += fileBytes(entry.path());
  }
  return snapshot;
}

std::size_t openDescriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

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
  for (int item = 1; item <= 100; ++item) {
    const auto note = notes.find(item);
    bytes += (note == notes.end() ? std::string() : note->second) + "\r\n";
  }
  return bytes;
}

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
    for (std::size_t sent = 0; sent < result.size();) {
      const ssize_t n = write(channel[1], result.data() + sent, result.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    // Leaves without running the exit handlers or flushing the stream buffers copied from the
    // parent, which would otherwise take effect twice.
    _exit(0);
  }
  // While the parent held its own write end, the read loop would never meet end of file. Reading
  // must also come before waitpid: a child whose result overfills the pipe blocks until someone
  // reads.
  close(channel[1]);
  std::string result;
  char buffer[512];
  for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<std::size_t>(n));
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return "the child process died";
  return result;
}

}  // namespace velmora_test
