#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

namespace frame {

// A file open for writing on a DOS drive. Every failure ends the run: it is
// thrown as console::FatalFailure with the DOS failure number and, as the
// position, the line of the file being written: 0 while creating, one past the
// last line while closing. Whatever was written before a failure stays.
class DosFile {
 public:
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  ~DosFile();

  void write(std::string_view bytes);
  void close();

 private:
  friend class DosDrives;
  explicit DosFile(int descriptor) : descriptor_(descriptor) {}

  int descriptor_ = -1;
  int line_ = 1;
};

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

  // Creates, or empties, the file `fileName` in the DOS folder `dosFolder`
  // ("M:\USER_PRG\SCORES\"). Folders and an existing file are found in any
  // letter case; a new file gets the upper-case name. The name is one
  // component whatever it holds: its separators and control characters
  // become "_", so it never leads out of the folder.
  DosFile create(std::string_view dosFolder, std::string_view fileName) const;

  // The folder drive M: has when none is given: under the user's data directory.
  static std::filesystem::path defaultFolder();

 private:
  std::map<char, Mapping> drives_;
};

}  // namespace frame
