/*
 * Turns DOS folder and file names into host paths and works on files inside a folder held under a
 * lock. A drive letter leads to a mapped host folder, and the rest of the DOS path is walked from
 * there one name at a time. The held folder then looks at, numbers, creates and appends to files.
 * Its calls that take a file name resolve it through the same spelling and search, so they agree
 * on which entry it means.
 */
#include "frame/dos_drives.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "console/cp437.h"
#include "frame/result_format.h"

namespace frame {

namespace {

namespace fs = std::filesystem;

constexpr int creatingPosition = 0;
// Changes only a to z, so the UTF-8 bytes of other letters pass unaltered and have to match
// exactly.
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
    // Separators of either system become "_", so "ab/c" gives the one name "AB_C" and not a path
    // of two.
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
    // The smallest path is kept: with "score" and "Score" standing there, a search for "SCORE"
    // gives "Score".
    if (sameIgnoringCase(path.filename().string(), name) && (!found || path < *found)) found = path;
  }
  return found;
}

std::vector<std::string> folderNames(std::string_view dosFolders) {
  std::vector<std::string> names;
  for (std::size_t start = 0; start < dosFolders.size();) {
    // Without a further backslash the search result is cut to the length, which makes the rest the
    // last name. Empty names are dropped: "\A\\B\" gives A and B.
    const std::size_t end = std::min(dosFolders.find('\\', start), dosFolders.size());
    if (end > start) names.push_back(hostName(dosFolders.substr(start, end - start)));
    start = end + 1;
  }
  return names;
}

// Walks down from the drive's folder, taking an existing entry in whatever letter case it has. A
// missing folder is made in its DOS spelling or reported, as the mapping says.
fs::path hostFolder(const DosDrives::Mapping& drive, const std::vector<std::string>& names) {
  std::error_code error;
  if (drive.createsFolders) {
    fs::create_directories(drive.folder, error);
    if (error) console::failWithHostError(error.value(), creatingPosition, drive.folder);
  }
  fs::path folder = drive.folder;
  for (const std::string& name : names) {
    if (const auto found = findEntry(folder, name)) {
      // The test follows links, so a link to a folder is accepted as one.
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
  // Letters are stored in upper case, and mapping one again replaces its folder.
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
  // A path without a drive and a letter that is not mapped fail alike. The dereference below
  // relies on this call not returning.
  if (!drive) console::failWithHostError(ENOENT, creatingPosition, std::string(dosFolder.substr(0, 2)));
  return *drive;
}

HeldFolder DosDrives::hold(std::string_view dosFolder) const {
  return HeldFolder(hostFolder(driveOf(dosFolder), folderNames(dosFolder.substr(2))), *files_);
}

std::string numberedName(std::string_view name, int number, std::size_t longest) {
  const std::string tail = "~" + std::to_string(number);
  // The number is never cut, only the name: with a longest of 8, "AKAVLOV" gives "AKAVLO~1" for 1
  // and "AKAVL~12" for 12.
  const std::size_t kept = longest > tail.size() ? longest - tail.size() : 0;
  return std::string(name.substr(0, kept)) + tail;
}

HeldFolder::HeldFolder(std::filesystem::path folder, console::FileService& files)
    : folder_(std::move(folder)), files_(files), lock_(files_.holdFolder(folder_)) {
  console::removeStaleTemporaries(files_, folder_, result::extension);
}

HeldFolder::Standing HeldFolder::lookAt(std::string_view fileName, std::size_t startBytes) const {
  const auto found = findEntry(folder_, hostName(fileName));
  Standing standing;
  console::HostEntry entry;
  // A name that is not found and an entry that cannot be looked at both give the default standing.
  if (!found || files_.lookAt(*found, entry) != 0) return standing;
  standing.kind = entry.kind;
  // Only a regular file is read, as opening a FIFO could block. If the read fails, the kind stays
  // and the start is left empty.
  if (entry.kind == console::HostEntry::Kind::regularFile && files_.readStart(*found, startBytes, standing.start) != 0)
    standing.start.clear();
  return standing;
}

std::vector<int> HeldFolder::numbersTaken(std::string_view name, std::string_view extension,
                                          std::size_t longest) const {
  std::vector<int> numbers;
  std::error_code error;
  for (fs::directory_iterator entry(folder_, error), end; !error && entry != end; entry.increment(error)) {
    const std::string found = entry->path().filename().string();
    const std::size_t mark = found.rfind('~');
    // Keeps the length computed below from wrapping round when the name ends too soon after its
    // "~".
    if (mark == std::string::npos || found.size() < mark + 1 + extension.size()) continue;
    const std::string_view digits =
        std::string_view(found).substr(mark + 1, found.size() - mark - 1 - extension.size());
    int number = 0;
    const auto [last, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole text between "~" and the extension has to be a number from 1 up; one too large for
    // an int is passed over too.
    if (failed != std::errc{} || last != digits.data() + digits.size() || number < 1) continue;
    // Building the name again from its number weeds out near matches: "AKAVLO~01.GN1" reads as 1,
    // but 1 gives "AKAVLO~1.GN1".
    if (sameIgnoringCase(found, hostName(numberedName(name, number, longest) + std::string(extension))))
      numbers.push_back(number);
  }
  std::sort(numbers.begin(), numbers.end());
  // Two spellings in different case can yield the same number. A caller that looks for the first
  // gap needs it once, in order: 1, 1, 2 would stop it at 2, which is taken.
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

console::HostFile HeldFolder::create(std::string_view fileName) const {
  const std::string name = hostName(fileName);
  // An entry already there in another letter case is the one used, so no second spelling appears
  // beside it.
  return console::HostFile::create(files_, findEntry(folder_, name).value_or(folder_ / name));
}

void HeldFolder::append(std::string_view fileName, std::string_view bytes) const {
  const std::string name = hostName(fileName);
  const std::filesystem::path path = findEntry(folder_, name).value_or(folder_ / name);
  if (const int error = files_.appendWhole(path, bytes)) console::failWithHostError(error, 0, path);
}

std::filesystem::path DosDrives::existingFolder(std::string_view dosFolder) const {
  Mapping drive = driveOf(dosFolder);
  // Changes only the copy that driveOf returned. With the flag off, a missing folder is a failure
  // and nothing is created; no lock is taken here either.
  drive.createsFolders = false;
  return hostFolder(drive, folderNames(dosFolder.substr(2)));
}

}  // namespace frame
