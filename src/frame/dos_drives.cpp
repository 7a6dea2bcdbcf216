#include "frame/dos_drives.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "console/cp437.h"
#include "console/failures.h"

namespace frame {

namespace {

namespace fs = std::filesystem;

constexpr int creatingPosition = 0;
constexpr int otherFailure = 51;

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

[[noreturn]] void fail(int error, int position) {
  for (const FailureNumber& entry : failureNumbers) {
    if (entry.error == error) throw console::FatalFailure{entry.number, position};
  }
  throw console::FatalFailure{otherFailure, position};
}

char upperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return upperCase(x) == upperCase(y); });
}

// The host spelling of one DOS name, as DOS would store it: upper case, and a
// single name whatever it holds.
std::string hostName(std::string_view dosName) {
  std::string name;
  for (const char c : dosName) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127 || c == '/' || c == '\\' || c == ':')
      name += '_';
    else if (byte >= 128)
      console::appendUtf8(name, console::cp437ToUnicode(byte));
    else
      name += upperCase(c);
  }
  return name;
}

// The entry of `folder` named `name` in any letter case; the exact spelling
// wins, then the first in name order, so the choice never depends on the listing.
std::optional<fs::path> findEntry(const fs::path& folder, const std::string& name) {
  std::error_code error;
  if (fs::exists(folder / name, error)) return folder / name;
  std::optional<fs::path> found;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const fs::path& path = entry->path();
    if (sameIgnoringCase(path.filename().string(), name) && (!found || path < *found)) found = path;
  }
  return found;
}

std::vector<std::string> folderNames(std::string_view dosFolders) {
  std::vector<std::string> names;
  for (std::size_t start = 0; start < dosFolders.size();) {
    const std::size_t end = std::min(dosFolders.find('\\', start), dosFolders.size());
    if (end > start) names.push_back(hostName(dosFolders.substr(start, end - start)));
    start = end + 1;
  }
  return names;
}

fs::path hostFolder(const DosDrives::Mapping& drive, const std::vector<std::string>& names) {
  std::error_code error;
  if (drive.createsFolders) {
    fs::create_directories(drive.folder, error);
    if (error) fail(error.value(), creatingPosition);
  }
  fs::path folder = drive.folder;
  for (const std::string& name : names) {
    if (const auto found = findEntry(folder, name)) {
      if (!fs::is_directory(*found, error)) fail(ENOTDIR, creatingPosition);
      folder = *found;
    } else if (drive.createsFolders) {
      folder /= name;
      fs::create_directory(folder, error);
      if (error) fail(error.value(), creatingPosition);
    } else {
      fail(ENOENT, creatingPosition);
    }
  }
  return folder;
}

}  // namespace

DosFile::~DosFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void DosFile::write(std::string_view bytes) {
  const auto lineEnds = std::count(bytes.begin(), bytes.end(), '\n');
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) fail(errno, line_);
    // Nothing taken at all: the device is full.
    if (written == 0) fail(ENOSPC, line_);
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  line_ += static_cast<int>(lineEnds);
}

void DosFile::close() {
  const int descriptor = std::exchange(descriptor_, -1);
  if (::close(descriptor) != 0 && errno != EINTR) fail(errno, line_);
}

void DosDrives::map(char letter, std::filesystem::path folder, bool createsFolders) {
  const auto drive = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  drives_[drive] = Mapping{std::move(folder), createsFolders};
}

std::optional<DosDrives::Mapping> DosDrives::mapping(char letter) const {
  const auto drive = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  const auto found = drives_.find(drive);
  if (found == drives_.end()) return std::nullopt;
  return found->second;
}

DosFile DosDrives::create(std::string_view dosFolder, std::string_view fileName) const {
  const bool hasDrive = dosFolder.size() >= 2 && dosFolder[1] == ':';
  const auto drive = hasDrive ? mapping(dosFolder[0]) : std::nullopt;
  if (!drive) fail(ENOENT, creatingPosition);
  const fs::path folder = hostFolder(*drive, folderNames(dosFolder.substr(2)));
  const std::string name = hostName(fileName);
  const fs::path file = findEntry(folder, name).value_or(folder / name);
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) fail(errno, creatingPosition);
  return DosFile(descriptor);
}

std::filesystem::path DosDrives::defaultFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
    return std::filesystem::path(data) / "velmora" / "M";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "velmora" / "M";
  return std::filesystem::path("velmora") / "M";
}

}  // namespace frame
