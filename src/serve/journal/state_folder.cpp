/*
 * Settles where the server keeps its state in two steps: a choice made from the options and the
 * environment alone, then the making and checking of the chosen folder on disk. A failure in
 * either travels as the refusal text within the result, and the second step hands on an already
 * refused choice untouched. The password command is worked out with the choice, because it depends
 * on which source won.
 */
#include "serve/journal/state_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/host/file_calls.h"

namespace serve {

namespace {

constexpr const char* folderName = "velmora-serve";

std::optional<std::filesystem::path> absoluteVariable(const StateSources& sources, const char* name) {
  const std::optional<std::string> value = sources.environment ? sources.environment(name) : std::nullopt;
  // A relative or empty value counts as unset, so the choice falls through to the next source:
  // XDG_STATE_HOME=state is passed over for HOME.
  if (!value || value->empty() || value->front() != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

std::string problem(const std::filesystem::path& folder, const std::string& what) {
  return "the state folder " + folder.string() + " " + what;
}

std::string accountName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  // A return of 0 with `found` null means that no such account exists; that, or an entry too large
  // for the buffer, gives the number instead, as in "uid 1234".
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
  return "uid " + std::to_string(uid);
}

// A word the shell takes as it stands: quoted when it holds anything but the usual path characters.
std::string shellWord(const std::string& word) {
  if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/._-") ==
                           std::string::npos)
    return word;
  std::string quoted = "'";
  // A quote cannot stand inside single quotes, so it closes them, adds an escaped one and opens
  // them again: a'b becomes 'a'\''b'.
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// velmora-serve [--room R] [--state-dir D] --set-teacher-password, run from an
// administrator's shell: there, neither the service's $STATE_DIRECTORY nor
// --state-dir is given, and the service's folder belongs to the service's account.
std::string passwordCommand(const StateSources& sources, const std::filesystem::path& folder, bool ofService) {
  std::string command = ofService && !sources.account.empty() ? "sudo -u " + shellWord(sources.account) + " " : "";
  command += "velmora-serve";
  if (sources.room) command += " --room " + shellWord(*sources.room);
  // True when the command would come to this folder without --state-dir. A service's folder is
  // found so only where it is the room's own: with rooms in /var/lib/velmora-serve and room r1,
  // /var/lib/velmora-serve/r1 needs no option, while /srv/r1 does.
  const bool plainFinds = !sources.option && (!ofService || (sources.room && folder == sources.roomsFolder / *sources.room));
  if (!plainFinds) command += " --state-dir " + shellWord(folder.string());
  return command + " --set-teacher-password";
}

// The folders above a default folder in the home folder, made as the XDG base directories ask: 0700.
int makeParents(const std::filesystem::path& folder) {
  std::filesystem::path made;
  for (const auto& part : folder.parent_path()) {
    made /= part;
    // Called from "/" downwards, on levels that exist as well, so a folder already there has to
    // count as success. The first error ends the walk.
    if (const int error = console::makeFolder(made, 0700)) return error;
  }
  return 0;
}

}  // namespace

StateFolder chooseStateFolder(const StateSources& sources) {
  const auto chosen = [&sources](std::filesystem::path folder, bool makeParents = false, bool ofService = false) {
    // Before the folder is moved into the result, which would leave nothing to name in the
    // command.
    std::string command = passwordCommand(sources, folder, ofService);
    return StateFolder{std::move(folder), {}, makeParents, std::move(command)};
  };
  if (sources.option) return chosen(*sources.option);
  // systemd's StateDirectory= may name several folders, separated by colons: the first is the unit's own.
  if (const auto given = absoluteVariable(sources, "STATE_DIRECTORY")) {
    // "/srv/a:/srv/b" gives "/srv/a"; without a colon `find` returns npos and the whole value is
    // taken.
    return chosen(given->string().substr(0, given->string().find(':')), false, true);
  }
  if (sources.room) return chosen(sources.roomsFolder / *sources.room);
  if (const auto state = absoluteVariable(sources, "XDG_STATE_HOME")) return chosen(*state / folderName, true);
  if (const auto home = absoluteVariable(sources, "HOME")) return chosen(*home / ".local" / "state" / folderName, true);
  return {{}, "there is no home folder to keep the state folder in: give --state-dir DIR"};
}

StateFolder readyStateFolder(StateFolder chosen) {
  if (!chosen.usable()) return chosen;
  const std::filesystem::path& folder = chosen.path;
  struct stat status {};
  // lstat, not stat, so that a link is seen as itself and can be refused below. Only ENOENT leads
  // to making the folder; another error is a refusal.
  if (lstat(folder.c_str(), &status) != 0) {
    if (errno != ENOENT) return {folder, problem(folder, std::string("cannot be read: ") + std::strerror(errno))};
    const int unmade = chosen.makeParents ? makeParents(folder) : 0;
    if (const int error = unmade != 0 ? unmade : console::makeFolder(folder, 0700))
      return {folder, problem(folder, std::string("cannot be made: ") + std::strerror(error))};
    // Read again, so that the checks below judge what is really there now, even if something else
    // came to the name meanwhile.
    if (lstat(folder.c_str(), &status) != 0)
      return {folder, problem(folder, std::string("cannot be read: ") + std::strerror(errno))};
  }
  if (S_ISLNK(status.st_mode)) return {folder, problem(folder, "is a symbolic link")};
  if (!S_ISDIR(status.st_mode)) return {folder, problem(folder, "is not a folder")};
  if (status.st_uid != geteuid())
    return {folder, problem(folder, "belongs to the account " + accountName(status.st_uid) +
                                        ": run velmora-serve as that account (sudo -u " +
                                        accountName(status.st_uid) + " velmora-serve ...)")};
  // Any bit for group or others refuses: 0750 & 077 is 050, while 0700 leaves 0.
  if ((status.st_mode & 077) != 0) return {folder, problem(folder, "may be opened by others: make it mode 0700")};
  return chosen;
}

StateFolder stateFolder(const std::optional<std::filesystem::path>& option, const std::optional<std::string>& room) {
  StateSources sources{option, room, VELMORA_ROOMS_STATE_FOLDER, [](const char* name) -> std::optional<std::string> {
                         const char* value = std::getenv(name);
                         // An unset variable comes back as a null pointer, from which no string
                         // may be built.
                         return value ? std::optional<std::string>(value) : std::nullopt;
                       },
                       accountName(geteuid())};
  return readyStateFolder(chooseStateFolder(sources));
}

}  // namespace serve
