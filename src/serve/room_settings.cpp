/*
 * Turns a classroom's setting file into command-line arguments. readRoomSettings() has readWhole()
 * check and load the file, then passes each line to settingLine(), which tries it with the command
 * line's own parser. The first fault ends the reading and no arguments are returned, so that a
 * classroom never gets half its settings.
 */
#include "serve/room_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "serve/serve_options.h"

namespace serve {

namespace {

constexpr std::size_t largestFile = 64 * 1024;

std::string trimmed(const std::string& text) {
  // The carriage return goes too, so a file with Windows line ends reads the same: "  x=1\r" has
  // its first character at 2 and its last at 4, which gives the 3 characters "x=1".
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// The whole file, or why it cannot be used: only a regular file that not every account may change.
std::string readWhole(const std::filesystem::path& file, std::string& text) {
  // O_NONBLOCK keeps the opening of a named pipe from waiting for a writer, and O_NOCTTY keeps a
  // terminal from becoming the program's own. Both can be opened here and are turned down below as
  // no regular files.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) return "there is no setting file " + file.string() + " for this classroom";
  if (fd < 0) return "the setting file " + file.string() + " cannot be read: " + std::strerror(errno);
  struct stat status {};
  std::string error;
  // Asked of the open descriptor, not of the name, so the checks hold for the very file that is
  // read even if the name is given to another meanwhile.
  if (fstat(fd, &status) != 0) error = std::string("cannot be read: ") + std::strerror(errno);
  else if (!S_ISREG(status.st_mode)) error = "is not a regular file";
  else if ((status.st_mode & S_IWOTH) != 0) error = "may be changed by any account: make it mode 0644";
  else if (status.st_size > static_cast<off_t>(largestFile)) error = "is too large for a setting file";
  if (error.empty()) {
    text.resize(static_cast<std::size_t>(status.st_size));
    // The file may have shrunk since its size was taken, so the text is cut to the bytes that
    // came.
    const ssize_t n = read(fd, text.data(), text.size());
    if (n < 0) error = std::string("cannot be read: ") + std::strerror(errno);
    else text.resize(static_cast<std::size_t>(n));
  }
  close(fd);
  return error.empty() ? "" : "the setting file " + file.string() + " " + error;
}

std::string settingLine(const std::string& line, std::string& argument) {
  // Split at the first '=', so a value may hold more of them: "drive = M=/srv/m" becomes
  // "--drive=M=/srv/m".
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) return "reads no NAME=VALUE";
  const std::string name = "--" + trimmed(line.substr(0, equals));
  if (!isSettingName(name)) return "names no setting of a classroom: '" + trimmed(line.substr(0, equals)) + "'";
  argument = name + "=" + trimmed(line.substr(equals + 1));
  // Parsed for its error alone; the options made here are dropped, and the caller keeps the
  // argument.
  return parseServeOptions({argument}).error;
}

}  // namespace

RoomSettings readRoomSettings(const std::filesystem::path& file) {
  std::string text;
  if (std::string error = readWhole(file, text); !error.empty()) return {{}, error};
  RoomSettings settings;
  std::istringstream lines(text);
  std::string line;
  // Empty lines and comments are counted as well, so the number in an error is the one an editor
  // shows.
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

// The room must be a name parseRoom() has let in: it is joined as it stands, and one with a
// leading slash would replace the folder.
std::filesystem::path roomSettingFile(const std::string& room) {
  return std::filesystem::path(VELMORA_ROOM_SETTINGS_FOLDER) / (room + ".conf");
}

}  // namespace serve
