#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/dos_drives.h"

namespace program {

// Where the folder of drive M: came from. Each later source overrides the
// earlier ones: the machine's setting file, then $VELMORA_DRIVE_M, then --drive.
enum class DriveSource { userData, settingFile, environment, commandLine };

// The drives a program starts its lessons with, or why it must not start.
struct DriveSetting {
  frame::DosDrives drives;
  std::filesystem::path settingFile;
  std::filesystem::path folderOfM;
  DriveSource source = DriveSource::userData;
  // Which source set drive M:, in words, such as "set by --drive".
  std::string setBy;
  // The line items=FILE of the setting file: the set every lesson of the machine plays.
  std::filesystem::path itemsFile;
  // One line naming the file, line or folder at fault; empty when the lesson can start.
  std::string refusal;
  // Lines of the setting file that map a drive no lesson uses, each in words: kept, since the
  // file's form allows them, but shown, since they are most likely a mistyped M=.
  std::vector<std::string> unusedDrives;

  bool usable() const { return refusal.empty(); }
};

// What the resolution reads; a program passes its own environment, a test its table.
struct DriveSources {
  std::filesystem::path settingFile;
  std::function<std::optional<std::string>(const char* name)> environment;
  std::map<char, std::filesystem::path> commandLine;
};

inline constexpr const char* driveEnvironmentVariable = "VELMORA_DRIVE_M";

// Drive M: from the setting file, the environment and the command line, the
// last given winning; a drive set by one of them must already hold its scores
// folder, writable, while the default one under the user's data folder makes
// its own on first use.
DriveSetting resolveDrives(const DriveSources& sources);

// The one call a program makes at start-up, before it opens any display: the
// setting file it was built with, the process's environment, its --drive options.
DriveSetting driveSettingAtStartUp(const std::filesystem::path& settingFile,
                                   const std::map<char, std::filesystem::path>& commandLine);

// For --help: the folder of drive M: on this machine and which source set it,
// or why it cannot be used; then the setting's lines for drives no lesson uses.
std::string describeDriveM(const DriveSetting& setting);

}  // namespace program
