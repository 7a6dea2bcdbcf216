#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <utility>

#include "console/host/guarded_file.h"

namespace console {

// The host's single file calls, for the code that keeps files of its own in a
// folder it holds open (the server's journals, the class report's scores
// folders) or by path (a waiting result, the class list). A name given with a
// folder's descriptor is looked up in that folder, never again from the root.
// Every call a signal breaks off is made again here; every sync is one of
// those below, each saying how much of the file reaches the disk. Calls
// returning a descriptor leave the errno in errno when it is none; the others
// return 0 or the errno they failed with.

// `name` in the folder `folder` (AT_FDCWD: the working folder) opened with
// `flags`, close-on-exec whatever they say; made with `mode` when they make it.
FileDescriptor openIn(int folder, const char* name, int flags, mode_t mode = 0);
// The folder at `path`, for calls within it; `noFollow`: never a link at its last name.
FileDescriptor openFolder(const std::filesystem::path& path, bool noFollow = false);
FileDescriptor openFolderIn(int folder, const char* name);

// 0 when the folder was made with `mode` or one already stands at the name.
int makeFolderIn(int folder, const char* name, mode_t mode);
int makeFolder(const std::filesystem::path& path, mode_t mode);

// Removes the name, not what a link there points to.
int removeIn(int folder, const char* name);
int removeFile(const std::filesystem::path& path);

// Cuts the file to `length` bytes, or lengthens it with zeros.
int cutTo(int descriptor, off_t length);

// What a file's write has reached for certain once the call returns 0:
// syncData: its bytes and its length (fdatasync), not its times;
int syncData(int descriptor);
// syncWhole: its bytes and everything the host keeps of it (fsync); a
// folder's descriptor: the names made, renamed and removed in it;
int syncWhole(int descriptor);
// The folder at `path` brought to disk as syncWhole does: what its names are now outlasts a power cut.
int syncFolder(const std::filesystem::path& folder);
// startWriting: begins writing its changed bytes to disk and returns, certain of nothing, so that
// a syncData after it finds them written or on their way (Linux's sync_file_range).
int startWriting(int descriptor);
// syncFileSystemOf: every file of the file system it is on (syncfs), at the cost of one commit for all.
int syncFileSystemOf(int descriptor);

// A file's first bytes in memory, shared with the file: what is stored there is
// in the file at once, as a write's bytes are, for every process and after this
// one ends; the host writes it to disk in its own time. Unmapped when it goes.
class SharedMapping {
 public:
  SharedMapping() = default;
  SharedMapping(SharedMapping&& other) noexcept
      : bytes_(std::exchange(other.bytes_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  SharedMapping& operator=(SharedMapping&&) = delete;
  SharedMapping(const SharedMapping&) = delete;
  ~SharedMapping();

  unsigned char* bytes() const { return bytes_; }
  std::size_t size() const { return size_; }
  explicit operator bool() const { return bytes_ != nullptr; }

 private:
  friend SharedMapping mapShared(int descriptor, std::size_t size);
  SharedMapping(unsigned char* bytes, std::size_t size) : bytes_(bytes), size_(size) {}
  unsigned char* bytes_ = nullptr;
  std::size_t size_ = 0;
};
// The first `size` bytes of a file open for reading and writing, which must
// hold them on disk already (written and synced, no hole): a store then never
// needs room a full disk lacks. Its pages are kept in memory where the host
// allows it, so that a store never waits for a read that could fail. None, with
// errno set, when the host refuses.
SharedMapping mapShared(int descriptor, std::size_t size);

// How a rename that is to last went.
struct LastingRename {
  // The rename's errno: when it is not 0, nothing moved.
  int error = 0;
  // The rename was made, but a folder could not be brought to disk: a power cut may undo it.
  int syncError = 0;
  bool moved() const { return error == 0; }
};
// Renames `from` to `to`, both in `folder`, whatever stood at `to`; then
// brings the folder to disk, so the new name outlasts a power cut.
LastingRename renameWithin(int folder, const char* from, const char* to);
// The same from the folder `fromFolder` into the folder `toFolder`: both are brought to disk, the new one first.
LastingRename moveBetween(int fromFolder, const char* from, int toFolder, const char* to);
// The same by paths, their folders brought to disk.
LastingRename renameFile(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace console
