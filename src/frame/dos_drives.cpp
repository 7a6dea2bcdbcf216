#include "frame/dos_drives.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "console/cp437.h"

namespace frame {

namespace {

namespace fs = std::filesystem;

constexpr int creatingPosition = 0;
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
  // A link is found as itself, even one that leads nowhere.
  if (fs::exists(fs::symlink_status(folder / name, error))) return folder / name;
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
    if (error) console::failWithHostError(error.value(), creatingPosition, drive.folder);
  }
  fs::path folder = drive.folder;
  for (const std::string& name : names) {
    if (const auto found = findEntry(folder, name)) {
      if (!fs::is_directory(*found, error)) console::failWithHostError(ENOTDIR, creatingPosition, *found);
      folder = *found;
    } else if (drive.createsFolders) {
      folder /= name;
      fs::create_directory(folder, error);
      if (error) console::failWithHostError(error.value(), creatingPosition, folder);
    } else {
      console::failWithHostError(ENOENT, creatingPosition, folder / name);
    }
  }
  return folder;
}

}  // namespace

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

DosDrives::Mapping DosDrives::driveOf(std::string_view dosFolder) const {
  const bool hasDrive = dosFolder.size() >= 2 && dosFolder[1] == ':';
  const auto drive = hasDrive ? mapping(dosFolder[0]) : std::nullopt;
  if (!drive) console::failWithHostError(ENOENT, creatingPosition, std::string(dosFolder.substr(0, 2)));
  return *drive;
}

console::HostFile DosDrives::create(std::string_view dosFolder, std::string_view fileName) const {
  const fs::path folder = hostFolder(driveOf(dosFolder), folderNames(dosFolder.substr(2)));
  const std::string name = hostName(fileName);
  return console::HostFile::create(*files_, findEntry(folder, name).value_or(folder / name));
}

std::filesystem::path DosDrives::existingFolder(std::string_view dosFolder) const {
  Mapping drive = driveOf(dosFolder);
  drive.createsFolders = false;
  return hostFolder(drive, folderNames(dosFolder.substr(2)));
}

}  // namespace frame
