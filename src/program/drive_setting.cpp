/*
 * Works out which folder drive M: is, or the one-line reason it cannot be used. resolveDrives()
 * reads the setting file and stops at a fault in it; otherwise it applies the sources from weakest
 * to strongest, each setM() call replacing the last, then fills `drives` and checks the winning
 * folder. That check looks the scores folder up through `drives`, so the mapping has to come
 * first. Environment values come through DriveSources, which driveSettingAtStartUp() fills from
 * the process; describeDriveM() words the finished result for the help. Problems travel as
 * strings, empty meaning none.
 */
#include "program/drive_setting.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "console/failures.h"
#include "console/host/guarded_file.h"
#include "frame/result_format.h"
#include "program/lesson_options.h"

namespace program {

namespace {

namespace fs = std::filesystem;

// A setting file holds a few lines; anything bigger is not one.
constexpr std::size_t largestSettingFile = 64 * 1024;
// Counted in bytes of the input, before escaping: one control byte uses up one of the 60 but shows
// as four characters.
constexpr std::size_t quotedCharacters = 60;
constexpr const char* lineExample = "M=/srv/school/m";

// `number` counts from 1 and is kept so that a later duplicate, or the text in `setBy`, can point
// back at this line.
struct SettingLine {
  char letter;
  fs::path folder;
  int number;
};

// When `error` is set, `lines` and the items fields may hold what was read before the fault, so
// check `error` first. An `itemsLine` of 0 means no items line so far, which works because line
// numbers start at 1.
struct SettingFile {
  std::vector<SettingLine> lines;
  fs::path itemsFile;
  int itemsLine = 0;
  std::string error;
};

// Cannot clash with a drive, since parseLine() takes a key of exactly one letter.
constexpr std::string_view itemsKey = "items";

// Counts a carriage return as blank, so a file with CRLF line ends reads the same as one with LF.
// The result is a view into the caller's text and lives no longer than that.
std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A line as the message quotes it: control bytes escaped, a long line cut.
std::string quoted(std::string_view text) {
  std::string shown = "'";
  for (const char c : text.substr(0, quotedCharacters)) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, as \x5C, so that a literal "\x09" in the file cannot be
    // mistaken for an escaped tab. Bytes from 128 up pass unchanged, which keeps UTF-8 folder
    // names readable.
    if (byte < 32 || byte == 127 || c == '\\') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      shown += escape;
    } else {
      shown += c;
    }
  }
  return shown + (text.size() > quotedCharacters ? "...'" : "'");
}

// One line of the file: "LETTER=FOLDER", blanks allowed around both; the error, if any.
std::string parseLine(std::string_view line, int number, std::vector<SettingLine>& lines) {
  const std::size_t equals = line.find('=');
  // Without '=' the whole line stands as the letter, so "folder" fails the size test below. A lone
  // "M" passes it, but then `equals + 1` wraps to 0, the folder becomes "M" itself, and the test
  // for a leading '/' refuses it.
  const std::string_view letter = equals == std::string_view::npos ? line : trimmed(line.substr(0, equals));
  if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0])))
    return std::string("expected a drive and its folder, like ") + lineExample + ", not " + quoted(line);
  // Upper case makes "m=/a" and "M=/b" the same drive, so the second is refused as set again. The
  // cast to unsigned char is needed because toupper() is undefined for negative values.
  const auto drive = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
  const std::string_view folder = trimmed(line.substr(equals + 1));
  const bool controls = std::any_of(folder.begin(), folder.end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
  if (folder.empty() || folder.front() != '/' || controls)
    return std::string("the folder of drive ") + drive + ": must be an absolute path, not " + quoted(folder);
  for (const SettingLine& earlier : lines) {
    if (earlier.letter == drive)
      return std::string("drive ") + drive + ": is set again (first on line " + std::to_string(earlier.number) + ")";
  }
  lines.push_back({drive, fs::path(folder), number});
  return {};
}

// The key must match exactly once trimmed: "items = /srv/a.items" counts, while
// "Items=/srv/a.items" or a bare "items" goes to parseLine() and is refused there as no drive
// letter.
bool isItemsLine(std::string_view line) {
  const std::size_t equals = line.find('=');
  return equals != std::string_view::npos && trimmed(line.substr(0, equals)) == itemsKey;
}

// "items=FILE": the set of items every lesson of the machine plays; the error, if any.
std::string parseItemsLine(std::string_view line, int number, SettingFile& setting) {
  // An '=' is sure to be found here, because parseSetting() calls this only after isItemsLine()
  // said yes.
  const std::size_t equals = line.find('=');
  const std::string_view file = trimmed(line.substr(equals + 1));
  const bool controls = std::any_of(file.begin(), file.end(),
                                    [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
  if (file.empty() || file.front() != '/' || controls)
    return "the set of items must be an absolute path, not " + quoted(file);
  if (setting.itemsLine != 0)
    return "items is set again (first on line " + std::to_string(setting.itemsLine) + ")";
  setting.itemsFile = fs::path(file);
  setting.itemsLine = number;
  return {};
}

SettingFile parseSetting(const std::string& text, const fs::path& file) {
  SettingFile setting;
  int number = 0;
  // `start` may equal the size, so text after the last newline is read even when empty. For
  // "M=/a\n", 5 bytes long, the passes start at 0 and 5; the second finds an empty line and sets
  // `start` to 6, which ends the loop.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = trimmed(std::string_view(text).substr(start, end - start));
    ++number;
    start = end + 1;
    // Blank and comment lines are skipped only after `number` was raised, so messages give the
    // line an editor shows.
    if (line.empty() || line.front() == '#') continue;
    std::string error =
        isItemsLine(line) ? parseItemsLine(line, number, setting) : parseLine(line, number, setting.lines);
    if (!error.empty()) {
      setting.error = file.string() + ":" + std::to_string(number) + ": " + error;
      return setting;
    }
  }
  return setting;
}

std::string openToOthers(const console::GuardedRead& read) {
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", read.mode);
  return "can be changed by other accounts (owner uid " + std::to_string(read.owner) + ", mode " + mode +
         "); it must be root's and writable by root only";
}

// Why the setting file cannot be taken, in words; empty when it was read.
std::string whyNotRead(const console::GuardedRead& read) {
  using Standing = console::GuardedRead::Standing;
  switch (read.standing) {
    // `missing` gives no reason either, so readSetting() has to deal with it before asking here.
    case Standing::read:
    case Standing::missing: return {};
    case Standing::danglingLink: return "is a link to a missing file";
    case Standing::unreadable: return std::string("cannot be read: ") + std::strerror(read.error);
    case Standing::notRegular: return "is not a regular file";
    case Standing::openToOthers: return openToOthers(read);
    case Standing::tooLarge: return "is too large to be a setting (" + std::to_string(read.size) + " bytes)";
    case Standing::grewTooLarge: return "is too large to be a setting";
  }
  return {};
}

// The whole file, never blocking on whatever stands at its name. No file at
// all is no setting; a link to a missing one (a share not mounted) is a fault.
// The setting steers every account's results, so only root, or the account
// itself, may be able to change it.
SettingFile readSetting(const fs::path& file) {
  const console::GuardedRead read = console::readGuarded(file, {largestSettingFile, true});
  // An empty SettingFile, with no error, lets resolveDrives() go on to the other sources.
  if (read.standing == console::GuardedRead::Standing::missing) return {};
  if (const std::string why = whyNotRead(read); !why.empty()) {
    SettingFile refused;
    refused.error = file.string() + ": " + why;
    return refused;
  }
  return parseSetting(read.bytes, file);
}

// The XDG rule: only an absolute XDG_DATA_HOME counts, else ~/.local/share.
std::optional<fs::path> userDataFolder(const DriveSources& sources) {
  // An unset, empty or relative variable counts as absent. With XDG_DATA_HOME=data and
  // HOME=/home/u the result is /home/u/.local/share/velmora/M; with neither absolute there is no
  // default folder.
  const auto absolute = [&](const char* name) -> std::optional<fs::path> {
    const auto value = sources.environment(name);
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return fs::path(*value);
  };
  if (const auto data = absolute("XDG_DATA_HOME")) return *data / "velmora" / "M";
  if (const auto home = absolute("HOME")) return *home / ".local" / "share" / "velmora" / "M";
  return std::nullopt;
}

// The XDG rule for the user's state: an absolute XDG_STATE_HOME, else ~/.local/state. There a result
// waits that the scores folder could not take, for the account's next run to write.
std::optional<fs::path> waitingResultsFolder(const DriveSources& sources) {
  const auto absolute = [&](const char* name) -> std::optional<fs::path> {
    const auto value = sources.environment(name);
    if (!value || value->empty() || value->front() != '/') return std::nullopt;
    return fs::path(*value);
  };
  if (const auto state = absolute("XDG_STATE_HOME")) return *state / "velmora" / "waiting-results";
  if (const auto home = absolute("HOME")) return *home / ".local" / "state" / "velmora" / "waiting-results";
  return std::nullopt;
}

// A folder as the messages name it; a relative one is taken from where the program started.
fs::path absoluteFolder(const fs::path& folder) {
  std::error_code ignored;
  const fs::path absolute = fs::absolute(folder, ignored);
  // fs::absolute() gives an empty path on failure, and then the folder is used as it was given.
  const fs::path normal = (absolute.empty() ? folder : absolute).lexically_normal();
  // A trailing slash leaves a path without a file name, so "/srv/m/" is cut to "/srv/m". The root
  // has no file name either and is kept as it is.
  return normal.has_filename() || normal == normal.root_path() ? normal : normal.parent_path();
}

// Sets the folder, its source and the wording together, so that a message never pairs one source's
// folder with another's name.
void setM(DriveSetting& setting, const fs::path& folder, DriveSource source, std::string setBy) {
  setting.folderOfM = absoluteFolder(folder);
  setting.source = source;
  setting.setBy = std::move(setBy);
}

// What stands at a path the scores folder could not be found at.
std::string whyNoFolder(const fs::path& path) {
  using Standing = console::FolderLook::Standing;
  const console::FolderLook look = console::lookAtFolder(path);
  switch (look.standing) {
    // Reached when the scores folder lookup failed although a folder does stand at that path.
    case Standing::folder: return "cannot be read";
    case Standing::notFolder: return "is not a folder";
    case Standing::missing: return "is missing";
    case Standing::unreachable: break;
  }
  return std::string("cannot be reached: ") + std::strerror(look.error);
}

// A folder named by a setting must be ready before a lesson is played into it:
// present, holding its scores folder, and writable. Nothing is made here.
std::string readinessProblem(const DriveSetting& setting) {
  const fs::path& folder = setting.folderOfM;
  using Standing = console::FolderLook::Standing;
  const Standing standing = console::lookAtFolder(folder).standing;
  if (standing == Standing::missing || standing == Standing::unreachable) return "which does not exist";
  if (standing == Standing::notFolder) return "which is not a folder";
  fs::path scores;
  try {
    // Throws FatalFailure when the scores folder is not found; its `detail` is used below as the
    // path to look at again for the reason.
    scores = setting.drives.existingFolder(frame::result::scoresFolder);
  } catch (const console::FatalFailure& missing) {
    return "which has no folder USER_PRG/SCORES (" + missing.detail + " " + whyNoFolder(missing.detail) + ")";
  }
  // The result is an errno value, 0 meaning writable.
  if (const int error = console::mayWriteIn(scores); error != 0)
    return "but its scores folder " + scores.string() + " cannot be written: " + std::strerror(error);
  return {};
}

// The default folder is not checked, since it may not exist before its first use. Any other source
// gives a line such as "drive M: is /srv/m (set by --drive), which does not exist".
std::string refusalFor(const DriveSetting& setting) {
  if (setting.source == DriveSource::userData) return {};
  const std::string problem = readinessProblem(setting);
  if (problem.empty()) return {};
  return "drive M: is " + setting.folderOfM.string() + " (" + setting.setBy + "), " + problem;
}

}  // namespace

DriveSetting resolveDrives(const DriveSources& sources) {
  DriveSetting setting;
  setting.settingFile = sources.settingFile;
  const SettingFile file = readSetting(sources.settingFile);
  // A faulty setting file refuses the start even if --drive or the environment names a good
  // folder.
  if (!file.error.empty()) {
    setting.refusal = file.error;
    return setting;
  }

  setting.itemsFile = file.itemsFile;
  if (const auto folder = userDataFolder(sources))
    setM(setting, *folder, DriveSource::userData, "the default under the home folder");
  std::map<char, fs::path> mapped;
  for (const SettingLine& line : file.lines) {
    mapped[line.letter] = line.folder;
    if (line.letter != usedDrive)
      setting.unusedDrives.push_back(sources.settingFile.string() + " line " + std::to_string(line.number) +
                                     " maps drive " + line.letter + ":, which no lesson uses");
    // Compares with 'M' while the test above uses `usedDrive`; the two have to stay the same
    // letter.
    if (line.letter == 'M')
      setM(setting, line.folder, DriveSource::settingFile,
           "set by " + sources.settingFile.string() + " line " + std::to_string(line.number));
  }
  // A variable set to the empty string counts as not set and leaves the earlier source in place.
  if (const auto value = sources.environment(driveEnvironmentVariable); value && !value->empty()) {
    mapped['M'] = *value;
    setM(setting, *value, DriveSource::environment, std::string("set by $") + driveEnvironmentVariable);
  }
  for (const auto& [letter, folder] : sources.commandLine) {
    mapped[letter] = folder;
    if (letter == 'M') setM(setting, folder, DriveSource::commandLine, "set by --drive");
  }

  // Only possible when no source named a folder for M: and userDataFolder() found no absolute
  // path.
  if (setting.folderOfM.empty()) {
    setting.refusal = std::string("drive M: has no folder: neither HOME nor XDG_DATA_HOME is an absolute path; "
                                  "give --drive M=DIR or set ") + driveEnvironmentVariable;
    return setting;
  }
  for (const auto& [letter, folder] : mapped) setting.drives.map(letter, absoluteFolder(folder));
  // The default folder was never put in `mapped`, so this is where it gets mapped. For the other
  // sources it maps M: once more, to the same folder, with the last argument false.
  setting.drives.map('M', setting.folderOfM, setting.source == DriveSource::userData);
  if (const auto waiting = waitingResultsFolder(sources)) setting.drives.waitResultsIn({*waiting, false});
  // Has to follow the mapping, because readinessProblem() finds the scores folder through
  // `setting.drives`.
  setting.refusal = refusalFor(setting);
  return setting;
}

DriveSetting driveSettingAtStartUp(const std::filesystem::path& settingFile,
                                   const std::map<char, std::filesystem::path>& commandLine) {
  const auto environment = [](const char* name) -> std::optional<std::string> {
    // getenv() gives null for an unset variable, from which no std::string may be built. The value
    // is copied because a later change to the environment may invalidate the pointer.
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  };
  return resolveDrives({settingFile, environment, commandLine});
}

std::string describeDriveM(const DriveSetting& setting) {
  std::string text = "Drive M: is set by the line M=DIR of " + setting.settingFile.string() + ",\nthen by $" +
                     driveEnvironmentVariable + ", then by --drive M=DIR: the last one given wins.\n"
                     "Without any of them it is $XDG_DATA_HOME/velmora/M (~/.local/share/velmora/M).\n\n";
  // Returns before the notes on unused drives, so those show only when drive M: is usable.
  if (!setting.usable()) return text + "Drive M: on this machine cannot be used:\n  " + setting.refusal + "\n";
  text += "Drive M: on this machine: " + setting.folderOfM.string() + "\n  (" + setting.setBy + ")\n";
  for (const std::string& unused : setting.unusedDrives) text += "Note: " + unused + ".\n";
  return text;
}

}  // namespace program
