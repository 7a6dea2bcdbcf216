#pragma once

#include <filesystem>
#include <map>
#include <optional>

namespace frame {

// The DOS drive letters the lesson writes to, each mapped to a host folder.
class DosDrives {
 public:
  struct Mapping {
    std::filesystem::path folder;
    // Only the default drive makes its missing folders itself.
    bool createsFolders = false;
  };

  void map(char letter, std::filesystem::path folder, bool createsFolders = false);
  std::optional<Mapping> mapping(char letter) const;

  // The folder drive M: has when none is given: under the user's data directory.
  static std::filesystem::path defaultFolder();

 private:
  std::map<char, Mapping> drives_;
};

}  // namespace frame
