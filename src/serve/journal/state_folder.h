#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace serve {

// The classroom's own folder for what it keeps between runs (the teacher's
// password, the lessons' journals), or why there is none.
struct StateFolder {
  std::filesystem::path path;
  // One line naming the folder and its fault; empty when the folder is ready.
  std::string refusal;
  // A default folder in the home folder: the folders above it are made too.
  bool makeParents = false;
  // The command that keeps a teacher's password in this folder, as the administrator types it.
  std::string passwordCommand = "velmora-serve --set-teacher-password";

  bool usable() const { return refusal.empty(); }
};

// What the choice reads; the program passes its own environment, a test its table.
struct StateSources {
  std::optional<std::filesystem::path> option;  // --state-dir
  std::optional<std::string> room;              // --room
  // Where the classrooms' folders are, /var/lib/velmora-serve for a program under /usr.
  std::filesystem::path roomsFolder;
  std::function<std::optional<std::string>(const char* name)> environment;
  // The account the program runs as, which a service's administrator becomes with sudo.
  std::string account;
};

// Which folder, without touching it: --state-dir; else systemd's
// $STATE_DIRECTORY (its first entry); else, for a classroom, its folder in
// `roomsFolder`; else $XDG_STATE_HOME/velmora-serve or ~/.local/state/velmora-serve.
// Its password command names --state-dir where the plain command would choose
// another folder, and, for a service's folder, the service's account.
StateFolder chooseStateFolder(const StateSources& sources);

// The chosen folder made (mode 0700) when missing, and refused when it is a
// link, no folder, another account's, or open to its group or to others.
StateFolder readyStateFolder(StateFolder chosen);

// The one call at start-up: chosen from this process's environment, then made ready.
StateFolder stateFolder(const std::optional<std::filesystem::path>& option, const std::optional<std::string>& room);

}  // namespace serve
