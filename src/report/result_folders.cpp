#include "report/result_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

#include "report/visible_text.h"

namespace report {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view programFolder = "USER_PRG";
constexpr std::string_view scoresFolder = "SCORES";
constexpr std::string_view scoreExtension = ".GN1";

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

bool isResultFileName(std::string_view name) {
  return name.size() >= scoreExtension.size() && sameLetters(name.substr(name.size() - scoreExtension.size()), scoreExtension);
}

std::string systemError(int error) { return std::strerror(error); }

ParsedResultFile problem(std::string text) { return {std::nullopt, std::move(text)}; }

// Sub-folders of `folder` named `name` in any letter case; unreadable folders give none.
std::vector<fs::path> subfoldersNamed(const fs::path& folder, std::string_view name) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (sameLetters(it->path().filename().native(), name) && it->is_directory(ignored)) found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

struct FileId {
  dev_t device;
  ino_t inode;
  bool operator==(const FileId&) const = default;
};

struct FileIdHash {
  std::size_t operator()(const FileId& id) const {
    return std::hash<ino_t>()(id.inode) * 31 + std::hash<dev_t>()(id.device);
  }
};

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const fs::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads result files, one buffer for all of them, each file (by its identity
// on disk) once however it is reached.
class FileReader {
 public:
  FileReader() : buffer_(maxResultFileBytes, '\0') {}

  // Nothing when this very file was read before. Never opens anything but a
  // regular file, and never waits on one.
  std::optional<ParsedResultFile> read(int folder, const char* name, bool knownRegular) {
    if (!knownRegular) {
      struct stat status {};
      if (::fstatat(folder, name, &status, 0) != 0) return problem("cannot be read: " + systemError(errno));
      if (!S_ISREG(status.st_mode)) return once(status) ? std::optional(problem("not a regular file")) : std::nullopt;
    }
    const Descriptor file(::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) return problem("cannot be read: " + systemError(errno));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return problem("cannot be read: " + systemError(errno));
    if (!once(status)) return std::nullopt;
    if (!S_ISREG(status.st_mode)) return problem("not a regular file");
    if (static_cast<std::uintmax_t>(status.st_size) > maxResultFileBytes)
      return problem("too large for a result file (" + std::to_string(status.st_size) + " bytes)");
    // What the file held when its size was taken; a file cut since ends early.
    const auto expected = static_cast<std::size_t>(status.st_size);
    std::size_t size = 0;
    while (size < expected) {
      const ssize_t got = ::read(file.get(), buffer_.data() + size, expected - size);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return problem("cannot be read: " + systemError(errno));
      if (got == 0) break;
      size += static_cast<std::size_t>(got);
    }
    return parseResultFile(std::string_view(buffer_.data(), size));
  }

  // False for a folder or file read before.
  bool once(const struct stat& status) { return seen_.insert({status.st_dev, status.st_ino}).second; }

 private:

  std::string buffer_;
  std::unordered_set<FileId, FileIdHash> seen_;
};

struct DirectoryCloser {
  void operator()(DIR* folder) const { ::closedir(folder); }
};

// Every result file of one scores folder; the folder's trouble, if any, is listed too.
void readScoresFolder(const fs::path& folder, FileReader& reader, ClassReportBuilder& builder) {
  const std::string shown = visiblePath(folder);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat status {};
  if (fd >= 0 && ::fstat(fd, &status) == 0 && !reader.once(status)) {
    ::close(fd);
    return;
  }
  std::unique_ptr<DIR, DirectoryCloser> entries(fd >= 0 ? ::fdopendir(fd) : nullptr);
  if (!entries) {
    const int error = errno;
    if (fd >= 0) ::close(fd);
    builder.addUnreadable(shown, "cannot read folder: " + systemError(error));
    return;
  }
  const std::uint32_t index = builder.addFolder(shown);
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(entries.get());
    if (!entry) break;
    if (!isResultFileName(entry->d_name)) continue;
    if (auto parsed = reader.read(::dirfd(entries.get()), entry->d_name, entry->d_type == DT_REG))
      builder.addFile(index, visibleName(entry->d_name), *parsed);
  }
  if (errno != 0) builder.addUnreadable(shown, "cannot read the whole folder: " + systemError(errno));
}

// A file given by itself is read whatever its name.
void readGivenFile(const fs::path& file, FileReader& reader, ClassReportBuilder& builder) {
  const fs::path parent = file.parent_path();
  const Descriptor folder(parent.empty() ? fs::path(".") : parent);
  if (folder.get() < 0) {
    builder.addUnreadable(visiblePath(file), "cannot be read: " + systemError(errno));
    return;
  }
  if (auto parsed = reader.read(folder.get(), file.filename().c_str(), false))
    builder.addFile(builder.addFolder(visiblePath(parent)), visiblePath(file.filename()), *parsed);
}

void readInput(const fs::path& input, FileReader& reader, ClassReportBuilder& builder) {
  struct stat status {};
  if (::stat(input.c_str(), &status) != 0) {
    builder.addUnreadable(visiblePath(input), "cannot be read: " + systemError(errno));
  } else if (S_ISDIR(status.st_mode)) {
    for (const fs::path& scores : scoresFoldersIn(input)) readScoresFolder(scores, reader, builder);
  } else if (S_ISREG(status.st_mode)) {
    readGivenFile(input, reader, builder);
  } else {
    builder.addUnreadable(visiblePath(input), "neither a folder nor a result file");
  }
}

}  // namespace

std::vector<fs::path> scoresFoldersIn(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const fs::path& programs : subfoldersNamed(folder, programFolder)) {
    for (fs::path& scores : subfoldersNamed(programs, scoresFolder)) found.push_back(std::move(scores));
  }
  if (found.empty()) found.push_back(folder);
  return found;
}

ParsedResultFile readResultFile(const fs::path& file) {
  FileReader reader;
  return *reader.read(AT_FDCWD, file.c_str(), false);
}

void readInputs(const std::vector<fs::path>& inputs, ClassReportBuilder& builder) {
  FileReader reader;
  for (const fs::path& input : inputs) readInput(input, reader, builder);
}

ClassReport readClassReport(const std::vector<fs::path>& inputs, const frame::QuestionBank& bank) {
  ClassReportBuilder builder(bank);
  readInputs(inputs, builder);
  return std::move(builder).build();
}

}  // namespace report
