#include "console/host/host_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "console/failures.h"
#include "console/host/guarded_file.h"

namespace console {

namespace {

constexpr int creatingPosition = 0;
constexpr int otherFailure = 51;
// A name taken by someone else at the same moment is tried again with new letters.
constexpr int temporaryNameTries = 8;
constexpr std::string_view temporaryMark = ".part-";
constexpr std::size_t temporaryDigits = 16;
// Far longer than any writer takes, even on a slow share.
constexpr auto staleAfter = std::chrono::hours(1);

struct FailureNumber {
  int error;
  int number;
};

// What the host reports, as the DOS failure numbers the lesson knows.
constexpr FailureNumber failureNumbers[] = {
    {ENOENT, 76}, {ENOTDIR, 76},                                // path not found
    {EACCES, 75}, {EPERM, 75},   {EISDIR, 75},                  // access denied
    {EMFILE, 67}, {ENFILE, 67},                                 // too many files
    {ENOSPC, 61}, {EDQUOT, 61},  {EFBIG, 61},                   // disk full
    {EROFS, 70},                                                // write-protected
    {EIO, 72},                                                  // device fault
    {ENXIO, 57},  {ENODEV, 57},                                 // device failure
};

// A name in the file's own folder that nobody can guess, so that nobody can
// put a link there first; it never ends in the extension of the file it stands for.
std::filesystem::path temporaryNameFor(const std::filesystem::path& path) {
  return path.parent_path() /
         ("." + path.filename().string() + std::string(temporaryMark) + randomHex(temporaryDigits / 2));
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// ".NAME" + extension + ".part-" and the 16 digits temporaryNameFor gives, NAME and extension in any letter case.
bool isTemporaryName(std::string_view name, std::string_view extension) {
  const std::size_t tail = extension.size() + temporaryMark.size() + temporaryDigits;
  if (name.size() <= tail || name.front() != '.') return false;
  const std::string_view digits = name.substr(name.size() - temporaryDigits);
  const std::string_view marked = name.substr(name.size() - tail, tail - temporaryDigits);
  return digits.find_first_not_of("0123456789abcdef") == std::string_view::npos &&
         marked.ends_with(temporaryMark) && sameIgnoringCase(marked.substr(0, extension.size()), extension);
}

// Whether the file may be replaced: the DOS read-only attribute holds for every user.
int replaceable(FileService& files, const std::filesystem::path& path, const HostEntry& entry) {
  if (entry.kind == HostEntry::Kind::other) return EACCES;
  constexpr unsigned anyWriteBit = 0222;
  if ((entry.permissions & anyWriteBit) == 0) return EACCES;
  return files.mayWrite(path);
}

}  // namespace

void removeStaleTemporaries(FileService& files, const std::filesystem::path& folder, std::string_view extension) {
  const auto now = std::chrono::system_clock::now();
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::filesystem::path& path = entry->path();
    if (!isTemporaryName(path.filename().string(), extension)) continue;
    HostEntry standing;
    if (files.lookAt(path, standing) != 0 || standing.kind != HostEntry::Kind::regularFile) continue;
    if (now - standing.modified > staleAfter) files.remove(path);
  }
}

void failWithHostError(int error, int position, const std::filesystem::path& path) {
  for (const FailureNumber& entry : failureNumbers) {
    if (entry.error == error) throw FatalFailure{entry.number, position, path.string()};
  }
  throw FatalFailure{otherFailure, position, path.string()};
}

HostFile HostFile::create(FileService& files, const std::filesystem::path& path) {
  HostEntry standing;
  if (const int error = files.lookAt(path, standing)) failWithHostError(error, creatingPosition, path);
  const bool replacing = standing.kind != HostEntry::Kind::missing;
  if (replacing) {
    if (const int error = replaceable(files, path, standing)) failWithHostError(error, creatingPosition, path);
  }
  for (int attempt = 1;; ++attempt) {
    std::filesystem::path temporary = temporaryNameFor(path);
    int descriptor = -1;
    const int error = files.createNew(temporary, replacing ? &standing : nullptr, descriptor);
    if (error == 0) return HostFile(files, descriptor, path, std::move(temporary));
    if (error != EEXIST || attempt == temporaryNameTries) failWithHostError(error, creatingPosition, path);
  }
}

HostFile::~HostFile() {
  if (!settled_) discard();
}

void HostFile::discard() {
  if (descriptor_ >= 0) files_.close(std::exchange(descriptor_, -1));
  files_.remove(temporary_);
}

void HostFile::fail(int error) {
  discard();
  settled_ = true;
  failWithHostError(error, line_, path_);
}

void HostFile::write(std::string_view bytes) {
  const auto lineEnds = std::count(bytes.begin(), bytes.end(), '\n');
  while (!bytes.empty()) {
    std::size_t written = 0;
    if (const int error = files_.write(descriptor_, bytes, written)) fail(error);
    // Nothing taken at all: the device is full.
    if (written == 0) fail(ENOSPC);
    bytes.remove_prefix(std::min(written, bytes.size()));
  }
  line_ += static_cast<int>(lineEnds);
}

void HostFile::close() {
  int error = files_.sync(descriptor_);
  // A file system that cannot be flushed on demand flushes in its own time.
  if (error == EINVAL || error == ENOTSUP) error = 0;
  const int closed = files_.close(std::exchange(descriptor_, -1));
  if (error == 0) error = closed;
  if (error == 0) error = files_.rename(temporary_, path_);
  if (error) fail(error);
  settled_ = true;
}

}  // namespace console
