#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "program/command_line.h"
#include "program/lesson_options.h"

namespace serve {

struct ServeOptions {
  std::string listenAddress = "127.0.0.1";
  unsigned short listenPort = 8040;
  // The drives and the counting step, as the lesson program takes them.
  program::LessonOptions lesson;
  std::size_t maxLessons = 60;
  std::optional<std::filesystem::path> tokenFile;
  std::optional<std::filesystem::path> tlsCert;
  std::optional<std::filesystem::path> tlsKey;
  std::chrono::milliseconds grace = std::chrono::minutes(2);
  // Where the pages are reached, behind a proxy or by the school's name: an absolute http:// or
  // https:// URL, kept with its closing slash. The printed addresses, the class's join address, the
  // Host check and the cookie's path read it.
  std::optional<std::string> publicUrl;
  // More names the pages may be reached by.
  std::vector<std::string> allowHosts;
  // Proxies whose X-Forwarded-For names the client.
  std::vector<std::string> trustedProxies;
  // Per client address: connections waiting at once, lessons not yet registered.
  std::size_t waitingPerAddress = 64;
  std::size_t newLessonsPerAddress = 10;
  // Threads for the network and the lessons; none given: one for each core the server may run on.
  std::optional<int> threads;
  // One classroom of several on this machine: its setting file and its state folder.
  std::optional<std::string> room;
  // What the sign-in page and the wall call the classroom, when not by its room's name.
  std::optional<std::string> name;
  // The student's page sends letters as capitals, for classes whose keyboards have no Caps Lock.
  bool pageCapitals = false;
  // The classroom's sets of items; its next lessons play the first until the wall chooses another.
  std::vector<std::filesystem::path> itemSets;
  // What the classroom keeps between runs: the teacher's password, the lessons' journals.
  std::optional<std::filesystem::path> stateDir;
  // Keep a new teacher's password in the state folder instead of serving.
  bool setTeacherPassword = false;
  bool help = false;
  bool version = false;
};

struct ParsedServeOptions {
  ServeOptions options;
  std::string error;  // empty when the command line was good
};

ParsedServeOptions parseServeOptions(const std::vector<std::string>& arguments);
std::string serveUsageText();
// The options velmora-serve takes beside --help and --version, in the order --help gives them.
std::span<const program::ValueOption<ServeOptions>> serveOptionTable();
// Whether a classroom's setting file may give this option ("--listen"): any with a value but --room.
bool isSettingName(std::string_view name);
// What the pages call the classroom: its name, else its room's; empty for neither.
std::string classroomName(const ServeOptions& options);
// The path the pages are reached at, ending in "/": "/room1/" for --public-url https://school.example/room1.
std::string sitePrefix(const ServeOptions& options);

}  // namespace serve
