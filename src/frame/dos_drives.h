#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/host/folder_lock.h"
#include "console/host/host_file.h"

namespace frame {

// The DOS name `name` numbered the old way of keeping short names apart: cut
// so that it and "~N" keep within `longest` characters (AALEXAN gives
// AALEX~1 ... AALEX~9, then AALE~10).
std::string numberedName(std::string_view name, int number, std::size_t longest);

// A folder of a DOS drive, held by one lesson's writer from the choice of its
// file's name until the file is in place: the other lessons' writers wait
// (console::FolderLock). Temporary files that writers left behind long ago are
// cleared away when it is taken.
class HeldFolder {
 public:
  struct Standing {
    console::HostEntry::Kind kind = console::HostEntry::Kind::missing;
    // The first bytes of a regular file, when it could be read.
    std::string start;
  };
  // What stands at the DOS file name, found in any letter case.
  Standing lookAt(std::string_view fileName, std::size_t startBytes) const;
  // Each N, in order, for which numberedName(name, N, longest) + extension
  // stands in the folder in any letter case.
  std::vector<int> numbersTaken(std::string_view name, std::string_view extension, std::size_t longest) const;
  // Creates the file `fileName`, to replace an older one when it is closed. An
  // existing file is found in any letter case; a new file gets the upper-case
  // name. The name is one component whatever it holds: its separators and
  // control characters become "_", so it never leads out of the folder.
  console::HostFile create(std::string_view fileName) const;
  // Adds `bytes` whole at the end of the file `fileName` (made if missing); a
  // failure ends the run as the result file's would.
  void append(std::string_view fileName, std::string_view bytes) const;

 private:
  friend class DosDrives;
  HeldFolder(std::filesystem::path folder, console::FileService& files);

  std::filesystem::path folder_;
  console::FileService& files_;
  std::unique_ptr<console::FolderLock> lock_;
};

// Where a result waits while the scores folder cannot be found (a share that
// dropped, a folder moved away) until a writer can put it in place, and whether
// the run then still ends with the failure's report (a program that writes it
// at its next start) or goes on (one that keeps trying meanwhile).
struct ResultWaiting {
  std::filesystem::path folder;
  bool runGoesOn = false;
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
  // The host's file calls the result file is written with; the host's own unless given.
  void useFileService(console::FileService& files) { files_ = &files; }
  console::FileService& fileService() const { return *files_; }
  void waitResultsIn(ResultWaiting waiting) { waiting_ = std::move(waiting); }
  const std::optional<ResultWaiting>& resultWaiting() const { return waiting_; }
  std::optional<Mapping> mapping(char letter) const;

  // The DOS folder `dosFolder` ("M:\USER_PRG\SCORES\"), found in any letter
  // case, held for writing one file; the default drive makes what is missing.
  HeldFolder hold(std::string_view dosFolder) const;

  // The host folder of `dosFolder`, found as create() finds it, but nothing is
  // made: a missing part fails as create() would, naming it.
  std::filesystem::path existingFolder(std::string_view dosFolder) const;

 private:
  Mapping driveOf(std::string_view dosFolder) const;

  std::map<char, Mapping> drives_;
  console::FileService* files_ = &console::hostFileService();
  std::optional<ResultWaiting> waiting_;
};

}  // namespace frame
