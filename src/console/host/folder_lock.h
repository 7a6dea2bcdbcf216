#pragma once

#include <filesystem>

#include "console/host/guarded_file.h"

namespace console {

// Keeps the other lessons' writers out of a folder while one lesson chooses its
// file's name there and puts the file in place, whether they run in this
// process, in another or on another machine sharing the folder. The lock is a
// file of the folder held with flock(): the system lets it go if the lesson
// dies, and the holder removes it when done, so it is there only while a
// lesson writes. A writer that waited on a lock file removed meanwhile takes
// the lock again on the one now there.
//
// Where no lock can be had (the folder may not be written, something that is
// not a regular file stands at the lock's name, the file system has no locks)
// the folder is written without one, as before there were locks: the result
// file's own creation then reports what is wrong, and nothing is lost to the
// lock.
class FolderLock {
 public:
  // Waits until the folder is free.
  explicit FolderLock(const std::filesystem::path& folder);
  // A caller may keep more beside the lock, let go of with it.
  virtual ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // The lock file's name, in the folder it locks.
  static constexpr const char* fileName = ".velmora.lock";

  bool held() const { return static_cast<bool>(descriptor_); }

 private:
  std::filesystem::path lockFile_;
  FileDescriptor descriptor_;
};

}  // namespace console
