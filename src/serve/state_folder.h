#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace serve {

struct StateFolder {
  std::filesystem::path folder;
  std::string error;  // one line; empty when the folder is good
};

// The server's own folder, resolved once at start-up: `option` (--state-dir);
// else $STATE_DIRECTORY (the service's, its first entry); else, for a
// classroom `room`, its folder under the system's state folders; else
// $XDG_STATE_HOME/velmora-serve or ~/.local/state/velmora-serve. Made mode
// 0700 when missing; refused when it is a link, not a folder, not the running
// account's, or open to group or others.
StateFolder stateFolder(const std::optional<std::filesystem::path>& option,
                        const std::optional<std::string>& room = std::nullopt);

}  // namespace serve
