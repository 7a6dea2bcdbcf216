#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

#include "console/host_file.h"

namespace frame {

// The folder the lesson writes its result files to.
inline constexpr std::string_view scoresFolder = "M:\\USER_PRG\\SCORES\\";

// The DOS drive letters the lesson writes to, each mapped to a host folder.
class DosDrives {
 public:
  struct Mapping {
    std::filesystem::path folder;
    // Only the default drive makes its missing folders itself.
    bool createsFolders = false;
  };

  void map(char letter, std::filesystem::path folder, bool createsFolders = false);
  // The host's file calls the result file is written with; the host's own unless given.
  void useFileService(console::FileService& files) { files_ = &files; }
  std::optional<Mapping> mapping(char letter) const;

  // Creates the file `fileName` in the DOS folder `dosFolder`
  // ("M:\USER_PRG\SCORES\"), to replace an older one when it is closed.
  // Folders and an existing file are found in any letter case; a new file gets
  // the upper-case name. The name is one
  // component whatever it holds: its separators and control characters
  // become "_", so it never leads out of the folder.
  console::HostFile create(std::string_view dosFolder, std::string_view fileName) const;

  // The host folder of `dosFolder`, found as create() finds it, but nothing is
  // made: a missing part fails as create() would, naming it.
  std::filesystem::path existingFolder(std::string_view dosFolder) const;

 private:
  Mapping driveOf(std::string_view dosFolder) const;

  std::map<char, Mapping> drives_;
  console::FileService* files_ = &console::hostFileService();
};

}  // namespace frame
