#include "console/host/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "console/host/guarded_file.h"

namespace console {

namespace {

constexpr int openFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// Read access is all flock() needs: every student may open a lock file another made, whatever the umask.
constexpr mode_t lockFileMode = 0644;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The lock file, made if it is not there; -1 when there is none to be had.
int openLockFile(const std::filesystem::path& path) {
  for (;;) {
    const int made = ::open(path.c_str(), openFlags | O_CREAT | O_EXCL, lockFileMode);
    if (made >= 0) {
      ::fchmod(made, lockFileMode);
      return made;
    }
    if (errno != EEXIST) return -1;
    const int found = ::open(path.c_str(), openFlags);
    // Removed by its holder in between: made afresh.
    if (found >= 0 || errno != ENOENT) return found;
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
    const int descriptor = openLockFile(lockFile_);
    if (descriptor < 0) return;
    if (!lockWhole(descriptor)) {
      ::close(descriptor);
      return;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(descriptor, &held) == 0 && ::lstat(lockFile_.c_str(), &named) == 0 && sameFile(held, named)) {
      descriptor_ = descriptor;
      return;
    }
    // Its holder removed the file while this lesson waited: the lock is on the file there now.
    ::close(descriptor);
  }
}

FolderLock::~FolderLock() {
  if (descriptor_ < 0) return;
  // Removed while still held, so that no writer can take a lock on a file about to go.
  ::unlink(lockFile_.c_str());
  ::close(descriptor_);
}

}  // namespace console
