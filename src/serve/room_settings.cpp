/*
 * Turns a classroom's setting file into command-line arguments. readWhole loads the file, and
 * settingLine makes each line that is neither empty nor a comment into --NAME=VALUE and tries it
 * on the command line's own parser. The first fault ends the reading and drops the arguments
 * gathered so far, so a caller gets either every setting or one error.
 */
#include "serve/room_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "console/host/guarded_file.h"
#include "serve/serve_options.h"

namespace serve {

namespace {

constexpr std::size_t largestFile = 64 * 1024;

// Taking '\r' as blank lets files with Windows line endings through, since getline cuts only at
// '\n'. Text of blanks alone gives an empty string.
std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The whole file, or why it cannot be used: only a regular file that not every account may change.
std::string readWhole(const std::filesystem::path& file, std::string& text) {
  using Standing = console::GuardedRead::Standing;
  console::GuardedRead read = console::readGuarded(file, {largestFile, false});
  if (read.standing == Standing::missing || read.standing == Standing::danglingLink)
    return "there is no setting file " + file.string() + " for this classroom";
  std::string error;
  // Only one fault is told, the first that applies. The last branch takes whatever standing is
  // left over as a file above largestFile.
  if (read.standing == Standing::unreadable) error = std::string("cannot be read: ") + std::strerror(read.error);
  else if (read.standing == Standing::notRegular) error = "is not a regular file";
  else if ((read.mode & S_IWOTH) != 0) error = "may be changed by any account: make it mode 0644";
  else if (read.standing != Standing::read) error = "is too large for a setting file";
  if (!error.empty()) return "the setting file " + file.string() + " " + error;
  text = std::move(read.bytes);
  return "";
}

std::string settingLine(const std::string& line, std::string& argument) {
  // The first '=' divides the line, so a value may hold more of them: "name = A=B" becomes
  // "--name=A=B".
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) return "reads no NAME=VALUE";
  const std::string name = "--" + trimmed(line.substr(0, equals));
  if (!isSettingName(name)) return "names no setting of a classroom: '" + trimmed(line.substr(0, equals)) + "'";
  argument = name + "=" + trimmed(line.substr(equals + 1));
  return parseServeOptions({argument}).error;
}

}  // namespace

RoomSettings readRoomSettings(const std::filesystem::path& file) {
  std::string text;
  if (std::string error = readWhole(file, text); !error.empty()) return {{}, error};
  RoomSettings settings;
  std::istringstream lines(text);
  std::string line;
  // Skipped lines are counted too, so the number in an error is the one an editor shows.
  for (int number = 1; std::getline(lines, line); ++number) {
    line = trimmed(line);
    if (line.empty() || line.front() == '#') continue;
    std::string argument;
    if (std::string error = settingLine(line, argument); !error.empty())
      return {{}, file.string() + ", line " + std::to_string(number) + ": " + error};
    settings.arguments.push_back(argument);
  }
  return settings;
}

// Expects a name that --room would accept. Those hold no slash or dot, so the result stays
// directly inside the folder: room1 gives room1.conf.
std::filesystem::path roomSettingFile(const std::string& room) {
  return std::filesystem::path(VELMORA_ROOM_SETTINGS_FOLDER) / (room + ".conf");
}

}  // namespace serve
