#include "frame/dos_drives.h"

#include <cctype>
#include <cstdlib>

namespace frame {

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

std::filesystem::path DosDrives::defaultFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
    return std::filesystem::path(data) / "velmora" / "M";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "share" / "velmora" / "M";
  return std::filesystem::path("velmora") / "M";
}

}  // namespace frame
