/*
 * Wraps single POSIX calls so that a failure comes back as an errno, and repeats the opens,
 * truncations and syncs that a signal interrupts. Opens go through openIn, which adds
 * close-on-exec, and several calls by path reuse the folder-relative ones with AT_FDCWD. A rename
 * runs in two stages, first the move, then a sync of the target folder and of the source folder if
 * it is another one. LastingRename keeps the two outcomes apart.
 */
#include "console/host/file_calls.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace console {

namespace {

// errno is read only after a failure, since a successful call may leave an older value in it.
int errorOf(int result) { return result == 0 ? 0 : errno; }

// A bare name such as "list.txt" has an empty parent path, which cannot be opened, so it becomes
// ".".
std::filesystem::path folderOf(const std::filesystem::path& path) {
  return path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
}

// Two descriptors may be open on one folder, so device and inode decide. A failed fstat gives
// false, which costs at most a second sync.
bool sameFolder(int a, int b) {
  struct stat first {};
  struct stat second {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// The folders a rename changed, brought to disk: `to` first, whose new name is what must last.
int syncFolders(int to, int from) {
  if (const int error = syncWhole(to)) return error;
  return from == to || sameFolder(from, to) ? 0 : syncWhole(from);
}

}  // namespace

FileDescriptor openIn(int folder, const char* name, int flags, mode_t mode) {
  return FileDescriptor(retryingSignals([&] { return ::openat(folder, name, flags | O_CLOEXEC, mode); }));
}

FileDescriptor openFolder(const std::filesystem::path& path, bool noFollow) {
  return openIn(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | (noFollow ? O_NOFOLLOW : 0));
}

FileDescriptor openFolderIn(int folder, const char* name) {
  return openIn(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
}

int makeFolderIn(int folder, const char* name, mode_t mode) {
  // A folder already there keeps its own mode.
  return ::mkdirat(folder, name, mode) == 0 || errno == EEXIST ? 0 : errno;
}

int makeFolder(const std::filesystem::path& path, mode_t mode) { return makeFolderIn(AT_FDCWD, path.c_str(), mode); }

int removeIn(int folder, const char* name) { return errorOf(::unlinkat(folder, name, 0)); }

int removeFile(const std::filesystem::path& path) { return removeIn(AT_FDCWD, path.c_str()); }

int cutTo(int descriptor, off_t length) {
  return errorOf(retryingSignals([&] { return ::ftruncate(descriptor, length); }));
}

// A share's client may be interrupted while it waits for the server: the sync is made again.
int syncData(int descriptor) { return errorOf(retryingSignals([&] { return ::fdatasync(descriptor); })); }

int syncWhole(int descriptor) { return errorOf(retryingSignals([&] { return ::fsync(descriptor); })); }

int syncFolder(const std::filesystem::path& folder) {
  const FileDescriptor opened = openFolder(folder);
  return opened ? syncWhole(opened.get()) : errno;
}

int startWriting(int descriptor) {
  // Offset 0 with length 0 covers the file through to its end.
  return errorOf(retryingSignals([&] { return ::sync_file_range(descriptor, 0, 0, SYNC_FILE_RANGE_WRITE); }));
}

int syncFileSystemOf(int descriptor) { return errorOf(retryingSignals([&] { return ::syncfs(descriptor); })); }

SharedMapping::~SharedMapping() {
  // A moved-from mapping holds null, so the pages are unmapped once.
  if (bytes_) ::munmap(bytes_, size_);
}

SharedMapping mapShared(int descriptor, std::size_t size) {
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  // mmap reports failure as MAP_FAILED, not as null.
  if (mapped == MAP_FAILED) return {};
  // Refused past the host's limit of locked memory: the pages are then merely likely to stay.
  ::mlock(mapped, size);
  return {static_cast<unsigned char*>(mapped), size};
}

LastingRename renameWithin(int folder, const char* from, const char* to) { return moveBetween(folder, from, folder, to); }

LastingRename moveBetween(int fromFolder, const char* from, int toFolder, const char* to) {
  if (::renameat(fromFolder, from, toFolder, to) != 0) return {errno, 0};
  // The move has taken effect by now, so a failure from here on goes into syncError and error
  // stays 0.
  return {0, syncFolders(toFolder, fromFolder)};
}

LastingRename renameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return {errno, 0};
  const std::filesystem::path toFolder = folderOf(to);
  const std::filesystem::path fromFolder = folderOf(from);
  if (const int error = syncFolder(toFolder)) return {0, error};
  // The paths are compared as written: "a" and "./a" count as two folders and merely cost a second
  // sync.
  return {0, fromFolder == toFolder ? 0 : syncFolder(fromFolder)};
}

}  // namespace console
