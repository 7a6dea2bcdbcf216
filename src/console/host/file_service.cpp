#include "console/host/file_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "console/host/file_calls.h"
#include "console/host/folder_lock.h"
#include "console/host/guarded_file.h"

namespace console {

namespace {

constexpr mode_t newFileMode = 0666;
// Read, write and execute for each class; the special bits are not carried over.
constexpr mode_t permissionBits = 0777;

int errorOf(int result) { return result == 0 ? 0 : errno; }

// A file system that cannot be synced on demand (EINVAL, ENOTSUP) writes in its own time.
int lastingWhereTheHostCan(int syncError) { return syncError == EINVAL || syncError == ENOTSUP ? 0 : syncError; }

std::filesystem::path folderOf(const std::filesystem::path& path) {
  return path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
}

}  // namespace

int PosixFileService::lookAt(const std::filesystem::path& path, HostEntry& entry) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    entry = {};
    return errno == ENOENT ? 0 : errno;
  }
  entry.kind = S_ISREG(info.st_mode) ? HostEntry::Kind::regularFile : HostEntry::Kind::other;
  entry.permissions = info.st_mode & permissionBits;
  entry.owner = info.st_uid;
  entry.group = info.st_gid;
  using std::chrono::system_clock;
  entry.modified = system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(
      std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
  return 0;
}

int PosixFileService::mayWrite(const std::filesystem::path& path) {
  return errorOf(::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS));
}

int PosixFileService::readStart(const std::filesystem::path& path, std::size_t most, std::string& bytes) {
  bytes.clear();
  const FileDescriptor descriptor = openIn(AT_FDCWD, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (!descriptor) return errno;
  struct stat info {};
  int error = ::fstat(descriptor.get(), &info) != 0 ? errno : S_ISREG(info.st_mode) ? 0 : EINVAL;
  bytes.resize(error ? 0 : most);
  std::size_t got = 0;
  if (!error) error = readUpTo(descriptor.get(), bytes.data(), most, got);
  bytes.resize(error ? 0 : got);
  return error;
}

int PosixFileService::createNew(const std::filesystem::path& path, const HostEntry* replacing, int& descriptor) {
  descriptor = openIn(AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, newFileMode).release();
  if (descriptor < 0) return errno;
  if (replacing) {
    // Only root may give a file away, and only the owner may change its bits;
    // what the host refuses here leaves an ordinary new file, still the student's work.
    [[maybe_unused]] const int owned = ::fchown(descriptor, replacing->owner, replacing->group);
    [[maybe_unused]] const int moded = ::fchmod(descriptor, static_cast<mode_t>(replacing->permissions));
  }
  return 0;
}

int PosixFileService::write(int descriptor, std::string_view bytes, std::size_t& written) {
  written = 0;
  const ssize_t n = retryingSignals([&] { return ::write(descriptor, bytes.data(), bytes.size()); });
  if (n < 0) return errno;
  written = static_cast<std::size_t>(n);
  return 0;
}

int PosixFileService::sync(int descriptor) { return syncWhole(descriptor); }

int PosixFileService::close(int descriptor) { return FileDescriptor(descriptor).close(); }

// The new name outlasts a power cut where the host can bring the folder to
// disk; where it cannot, the file stands whole in its place all the same.
int PosixFileService::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return renameFile(from, to).error;
}

int PosixFileService::remove(const std::filesystem::path& path) { return removeFile(path); }

int PosixFileService::appendWhole(const std::filesystem::path& path, std::string_view bytes) {
  // O_NONBLOCK: a FIFO planted at the name is refused below instead of waited on.
  FileDescriptor descriptor =
      openIn(AT_FDCWD, path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK, newFileMode);
  if (!descriptor) return errno;
  struct stat status {};
  int error = ::fstat(descriptor.get(), &status) != 0 ? errno : S_ISREG(status.st_mode) ? 0 : EACCES;
  if (error == 0) {
    const ssize_t n = retryingSignals([&] { return ::write(descriptor.get(), bytes.data(), bytes.size()); });
    error = n < 0 ? errno : static_cast<std::size_t>(n) != bytes.size() ? ENOSPC : 0;
  }
  if (error == 0) error = lastingWhereTheHostCan(syncData(descriptor.get()));
  // A file this call made has its name on disk only once its folder is.
  if (error == 0 && status.st_size == 0) error = lastingWhereTheHostCan(syncFolder(folderOf(path)));
  if (const int closed = descriptor.close(); error == 0) error = closed;
  return error;
}

std::unique_ptr<FolderLock> FileService::holdFolder(const std::filesystem::path& folder) {
  return std::make_unique<FolderLock>(folder);
}

FileService& hostFileService() {
  static PosixFileService service;
  return service;
}

}  // namespace console
