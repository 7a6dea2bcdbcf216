#include "console/host/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "console/host/file_calls.h"

namespace console {

namespace {

constexpr int openFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
// Read access is all flock() needs: every student may open a lock file another made, whatever the umask.
constexpr mode_t lockFileMode = 0644;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The lock file, made if it is not there; none when there is none to be had.
FileDescriptor openLockFile(const std::filesystem::path& path) {
  for (;;) {
    FileDescriptor made = openIn(AT_FDCWD, path.c_str(), openFlags | O_CREAT | O_EXCL, lockFileMode);
    if (made) {
      ::fchmod(made.get(), lockFileMode);
      return made;
    }
    if (errno != EEXIST) return made;
    FileDescriptor found = openIn(AT_FDCWD, path.c_str(), openFlags);
    // Removed by its holder in between: made afresh.
    if (found || errno != ENOENT) return found;
  }
}

bool lockWhole(int descriptor) {
  struct stat opened {};
  if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) return false;
  return retryingSignals([&] { return ::flock(descriptor, LOCK_EX); }) == 0;
}

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& folder) : lockFile_(folder / fileName) {
  for (;;) {
    FileDescriptor descriptor = openLockFile(lockFile_);
    if (!descriptor || !lockWhole(descriptor.get())) return;
    struct stat held {};
    struct stat named {};
    if (::fstat(descriptor.get(), &held) == 0 && ::lstat(lockFile_.c_str(), &named) == 0 && sameFile(held, named)) {
      descriptor_ = std::move(descriptor);
      return;
    }
    // Its holder removed the file while this lesson waited: the lock is on the file there now.
  }
}

FolderLock::~FolderLock() {
  if (!descriptor_) return;
  // Removed while still held, so that no writer can take a lock on a file about to go.
  removeFile(lockFile_);
}

}  // namespace console
