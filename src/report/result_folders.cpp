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
#include <thread>
#include <unordered_set>

#include "console/host/file_calls.h"
#include "frame/result_format.h"
#include "frame/set_index.h"
#include "report/visible_text.h"

namespace report {

namespace fs = std::filesystem;

namespace {

using frame::result::extension;
using frame::result::programFolder;
using frame::result::scoresFolderName;

// Changes ASCII letters only, whatever the locale: 'g' becomes 'G', and bytes above 127 stay as
// they are.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The sizes are compared first because this form of std::equal takes its length from `a` and would
// run past the end of a shorter `b`.
bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

std::string systemError(int error) { return std::strerror(error); }

ParsedResultFile problem(std::string text) { return {std::nullopt, std::move(text)}; }

// Sub-folders of `folder` named `name` in any letter case; unreadable folders give none.
std::vector<fs::path> subfoldersNamed(const fs::path& folder, std::string_view name) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // A separate error code, so that an entry that cannot be looked at is passed over; writing to
    // `error` would end the walk.
    std::error_code ignored;
    if (sameLetters(it->path().filename().native(), name) && it->is_directory(ignored)) found.push_back(it->path());
  }
  // A directory lists its entries in no fixed order, and a case-sensitive disk can hold two
  // spellings of one name; sorting keeps the report's order steady.
  std::sort(found.begin(), found.end());
  return found;
}

// An inode number is unique only within its device, so both are compared. Hard links to one file
// share both and count as one file.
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

// What reading one file gave: its identity on disk, once it was looked at, and
// its contents or the problem with it.
struct FileRead {
  std::optional<FileId> id;
  ParsedResultFile parsed;
};

FileRead problemRead(std::optional<FileId> id, std::string text) { return {id, problem(std::move(text))}; }

FileId identity(const struct stat& status) { return {status.st_dev, status.st_ino}; }

// Reads one result file at a time into a buffer of its own. Never opens
// anything but a regular file, and never waits on one.
class FileReader {
 public:
  FileReader() : buffer_(maxResultFileBytes, '\0') {}

  FileRead read(int folder, const char* name, bool knownRegular) {
    if (!knownRegular) {
      struct stat status {};
      if (::fstatat(folder, name, &status, 0) != 0) return problemRead({}, "cannot be read: " + systemError(errno));
      if (!S_ISREG(status.st_mode)) return problemRead(identity(status), "not a regular file");
    }
    const console::FileDescriptor file = console::openIn(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (file.get() < 0) return problemRead({}, "cannot be read: " + systemError(errno));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return problemRead({}, "cannot be read: " + systemError(errno));
    if (!S_ISREG(status.st_mode)) return problemRead(identity(status), "not a regular file");
    if (static_cast<std::uintmax_t>(status.st_size) > maxResultFileBytes)
      return problemRead(identity(status), "too large for a result file (" + std::to_string(status.st_size) + " bytes)");
    // What the file held when its size was taken; a file cut since ends early.
    const auto expected = static_cast<std::size_t>(status.st_size);
    std::size_t size = 0;
    if (const int error = console::readUpTo(file.get(), buffer_.data(), expected, size); error != 0)
      return problemRead(identity(status), "cannot be read: " + systemError(error));
    return {identity(status), parseResultFile(std::string_view(buffer_.data(), size))};
  }

 private:
  std::string buffer_;
};

struct Entry {
  std::string name;
  bool knownRegular;
};

// Reads files a batch at a time, the files of a batch shared out among a few
// threads, and hands them on in the order given, each file (by its identity
// on disk) once however it is reached.
class ResultReader {
 public:
  // hardware_concurrency may return 0, hence the lower bound. Each worker gets its own reader, so
  // no two threads share a buffer.
  ResultReader() : readers_(std::clamp(std::thread::hardware_concurrency(), 1u, maxWorkers)) {}

  // False for a folder or file met before.
  bool firstVisit(const struct stat& status) { return seen_.insert(identity(status)).second; }

  void readAll(int folder, const std::vector<Entry>& entries,
               const std::function<void(const Entry&, const ParsedResultFile&)>& take) {
    std::vector<FileRead> reads;
    // Batches limit how many parsed results are held at once: 5000 entries go as 2048, 2048 and
    // 904.
    for (std::size_t first = 0; first < entries.size(); first += batchSize) {
      const std::size_t count = std::min(batchSize, entries.size() - first);
      reads.assign(count, FileRead{});
      readBatch(folder, &entries[first], reads);
      for (std::size_t i = 0; i < count; ++i) {
        // Duplicates are dropped only after reading: of two links in one batch, both are read and
        // the first in entry order is handed on. A read without an identity cannot be compared, so
        // its problem is passed on.
        if (reads[i].id && !seen_.insert(*reads[i].id).second) continue;
        take(entries[first + i], reads[i].parsed);
      }
    }
  }

 private:
  static constexpr unsigned maxWorkers = 4;
  static constexpr std::size_t batchSize = 2048;

  void readBatch(int folder, const Entry* entries, std::vector<FileRead>& reads) {
    const std::size_t workers = std::min(readers_.size(), reads.size());
    const auto work = [&](std::size_t worker) {
      // With 4 workers, worker 1 takes entries 1, 5, 9 and so on, so each element of `reads` has a
      // single writer.
      for (std::size_t i = worker; i < reads.size(); i += workers)
        reads[i] = readers_[worker].read(folder, entries[i].name.c_str(), entries[i].knownRegular);
    };
    // The threads are joined when this vector goes out of scope, so `reads` is complete on return.
    // The calling thread is worker 0, and a single file starts no thread.
    std::vector<std::jthread> threads;
    for (std::size_t worker = 1; worker < workers; ++worker) threads.emplace_back(work, worker);
    work(0);
  }

  std::vector<FileReader> readers_;
  std::unordered_set<FileId, FileIdHash> seen_;
};

// A line of about a hundred bytes a lesson of a set: room for a school's years of lessons.
constexpr std::size_t setIndexBytesMost = 32 * 1024 * 1024;

// The index of sets `name` in the folder `folder`, never through a link nor
// waiting on a FIFO; what cannot be read is no index (its lessons then count
// as the built-in table's).
void readSetIndex(int folder, const char* name, ClassReportBuilder& builder) {
  const console::FileDescriptor fd = console::openIn(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!fd) return;
  struct stat status {};
  std::string bytes;
  if (::fstat(fd.get(), &status) == 0 && S_ISREG(status.st_mode) &&
      static_cast<std::uintmax_t>(status.st_size) <= setIndexBytesMost) {
    bytes.resize(static_cast<std::size_t>(status.st_size));
    std::size_t got = 0;
    if (console::readUpTo(fd.get(), bytes.data(), bytes.size(), got) == 0) bytes.resize(got);
    else bytes.clear();
  }
  builder.addSetIndex(bytes);
}

struct DirectoryCloser {
  void operator()(DIR* folder) const { ::closedir(folder); }
};

// The result files a folder lists and its index of sets, or the error that stopped the listing.
int listResultFiles(DIR* folder, std::vector<Entry>& entries, std::vector<std::string>& indexes) {
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (!entry) return errno;
    if (isResultFileName(entry->d_name)) entries.push_back({entry->d_name, entry->d_type == DT_REG});
    else if (sameLetters(entry->d_name, frame::set_index::fileName)) indexes.emplace_back(entry->d_name);
  }
}

// Every result file of one scores folder; the folder's trouble, if any, is listed too.
void readScoresFolder(const fs::path& folder, ResultReader& reader, ClassReportBuilder& builder) {
  const std::string shown = visiblePath(folder);
  console::FileDescriptor fd = console::openFolder(folder);
  struct stat status {};
  if (fd && ::fstat(fd.get(), &status) == 0 && !reader.firstVisit(status)) return;
  std::unique_ptr<DIR, DirectoryCloser> listing(fd ? ::fdopendir(fd.get()) : nullptr);
  if (!listing) {
    builder.addUnreadable(shown, "cannot read folder: " + systemError(errno));
    return;
  }
  // The listing closes the folder now.
  fd.release();
  const std::uint32_t index = builder.addFolder(shown);
  std::vector<Entry> entries;
  std::vector<std::string> indexes;
  const int error = listResultFiles(listing.get(), entries, indexes);
  for (const std::string& name : indexes) readSetIndex(::dirfd(listing.get()), name.c_str(), builder);
  reader.readAll(::dirfd(listing.get()), entries, [&](const Entry& entry, const ParsedResultFile& parsed) {
    builder.addFile(index, visibleName(entry.name), parsed);
  });
  if (error != 0) builder.addUnreadable(shown, "cannot read the whole folder: " + systemError(error));
}

// A file given by itself is read whatever its name.
void readGivenFile(const fs::path& file, ResultReader& reader, ClassReportBuilder& builder) {
  const fs::path parent = file.parent_path();
  const console::FileDescriptor folder = console::openFolder(parent.empty() ? fs::path(".") : parent);
  if (folder.get() < 0) {
    builder.addUnreadable(visiblePath(file), "cannot be read: " + systemError(errno));
    return;
  }
  std::error_code ignored;
  for (fs::directory_iterator it(parent.empty() ? fs::path(".") : parent, ignored), end; !ignored && it != end;
       it.increment(ignored)) {
    if (sameLetters(it->path().filename().native(), frame::set_index::fileName))
      readSetIndex(folder.get(), it->path().filename().c_str(), builder);
  }
  reader.readAll(folder.get(), {{file.filename().string(), false}}, [&](const Entry&, const ParsedResultFile& parsed) {
    builder.addFile(builder.addFolder(visiblePath(parent)), visiblePath(file.filename()), parsed);
  });
}

void readInput(const fs::path& input, ResultReader& reader, ClassReportBuilder& builder) {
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

bool isResultFileName(std::string_view name) {
  // The size test keeps the subtraction from wrapping round; a name that is nothing but the
  // extension passes.
  return name.size() >= extension.size() &&
         sameLetters(name.substr(name.size() - extension.size()), extension);
}

std::vector<fs::path> scoresFoldersIn(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const fs::path& programs : subfoldersNamed(folder, programFolder)) {
    for (fs::path& scores : subfoldersNamed(programs, scoresFolderName)) found.push_back(std::move(scores));
  }
  // This also covers a program folder with no scores folder inside: the given folder itself is
  // then listed.
  if (found.empty()) found.push_back(folder);
  return found;
}

ParsedResultFile readResultFile(const fs::path& file) {
  FileReader reader;
  // AT_FDCWD makes a relative path start from the current directory.
  return reader.read(AT_FDCWD, file.c_str(), false).parsed;
}

void readInputs(const std::vector<fs::path>& inputs, ClassReportBuilder& builder) {
  ResultReader reader;
  for (const fs::path& input : inputs) readInput(input, reader, builder);
}

ClassReport readClassReport(const std::vector<fs::path>& inputs, const frame::QuestionBank& bank,
                            const std::vector<frame::SharedItemSet>& sets) {
  ClassReportBuilder builder(bank, sets);
  readInputs(inputs, builder);
  return std::move(builder).build();
}

}  // namespace report
