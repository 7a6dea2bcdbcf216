/*
 * Settles where the server keeps its state, then makes and checks that folder. The first source
 * that gives a path wins, and a folder just made passes through the same checks as one found
 * there. A failure comes back as text beside the path.
 */
#include "serve/state_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace serve {

namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to nothing counts as unset, so an empty HOME falls through to the account's
  // entry.
  if (!value || value[0] == '\0') return std::nullopt;
  return std::string(value);
}

std::filesystem::path home() {
  if (const auto set = variable("HOME")) return *set;
  if (const passwd* account = getpwuid(geteuid()); account && account->pw_dir) return account->pw_dir;
  return "/";
}

std::filesystem::path chosen(const std::optional<std::filesystem::path>& option, const std::optional<std::string>& room) {
  if (option) return *option;
  // "/a:/b" gives "/a"; without a colon find returns npos and substr keeps the whole value.
  if (const auto service = variable("STATE_DIRECTORY")) return service->substr(0, service->find(':'));
  if (room) return std::filesystem::path(VELMORA_STATE_ROOT) / *room;
  if (const auto xdg = variable("XDG_STATE_HOME"); xdg && std::filesystem::path(*xdg).is_absolute())
    return std::filesystem::path(*xdg) / "velmora-serve";
  return home() / ".local" / "state" / "velmora-serve";
}

std::string refusal(const std::filesystem::path& folder, const std::string& what) {
  return "the state folder " + folder.string() + " " + what;
}

}  // namespace

StateFolder stateFolder(const std::optional<std::filesystem::path>& option, const std::optional<std::string>& room) {
  const std::filesystem::path folder = chosen(option, room);
  struct stat status {};
  // lstat does not follow a link, so a dangling one is found here and refused below, not taken for
  // a missing folder.
  if (lstat(folder.c_str(), &status) != 0 && errno == ENOENT) {
    std::error_code failed;
    // An error here is dropped because mkdir then fails and its errno is reported.
    if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), failed);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return {folder, refusal(folder, std::string("cannot be made: ") + std::strerror(errno))};
  }
  if (lstat(folder.c_str(), &status) != 0)
    return {folder, refusal(folder, std::string("cannot be used: ") + std::strerror(errno))};
  if (S_ISLNK(status.st_mode)) return {folder, refusal(folder, "is a symbolic link")};
  if (!S_ISDIR(status.st_mode)) return {folder, refusal(folder, "is not a folder")};
  if (status.st_uid != geteuid()) return {folder, refusal(folder, "belongs to another user")};
  // Mode 0750 leaves 050 under this mask and is refused; 0700 leaves 0.
  if ((status.st_mode & 077) != 0) return {folder, refusal(folder, "is open to others: make it mode 0700")};
  return {folder, {}};
}

}  // namespace serve
