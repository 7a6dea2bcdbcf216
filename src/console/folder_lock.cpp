#include "console/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "console/host_file.h"

namespace console {

namespace {

constexpr int creatingPosition = 0;
constexpr mode_t lockFileMode = 0666;

// A file system without locks (some network shares) still gets its file written, as before there were locks.
bool noLocksHere(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS || error == EINVAL; }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

FolderLock::FolderLock(const std::filesystem::path& folder) : lockFile_(folder / fileName) {
  for (;;) {
    // Read access is all flock() needs, so a lock file another user made serves every student.
    const int descriptor =
        ::open(lockFile_.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, lockFileMode);
    // A link at the lock's name is refused as a link at the result file's is.
    if (descriptor < 0) failWithHostError(errno == ELOOP ? EACCES : errno, creatingPosition, folder);
    struct stat held {};
    int error = ::fstat(descriptor, &held) != 0 ? errno : S_ISREG(held.st_mode) ? 0 : EACCES;
    while (error == 0 && ::flock(descriptor, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      error = noLocksHere(errno) ? 0 : errno;
      break;
    }
    if (error) {
      ::close(descriptor);
      failWithHostError(error, creatingPosition, lockFile_);
    }
    struct stat named {};
    if (::lstat(lockFile_.c_str(), &named) == 0 && sameFile(held, named)) {
      descriptor_ = descriptor;
      return;
    }
    // Its holder removed the file while this lesson waited: the lock is on the file there now.
    ::close(descriptor);
  }
}

FolderLock::~FolderLock() {
  // Removed while still held, so that no writer can take a lock on a file about to go.
  ::unlink(lockFile_.c_str());
  ::close(descriptor_);
}

}  // namespace console
