#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace console {

// The host's calls for the programs' own files beside the result file (which
// goes through FileService): the drive setting, the class report's result
// files and its output, the server's token and password. Reads never wait on a
// FIFO or a device and keep to a size; writes put a file in place whole. A call
// that a signal broke off is made again by retryingSignals, and nowhere else.

// Makes `call` (a host's call: -1 and errno for a failure) again for as long as a signal breaks it off.
template <class Call>
auto retryingSignals(Call call) {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

// An open descriptor of the host's, closed when it goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  // Takes `fd`, which may be -1 for none.
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { close(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // 0 or the errno of the close, which may be the first word of a failed write
  // on a share. Not made again after a signal: the descriptor is gone either way.
  int close();
  // Gives the descriptor to whoever closes it now (fdopendir), keeping none.
  int release();

 private:
  int fd_ = -1;
};

// What stood at a path, and what was read from it.
struct GuardedRead {
  enum class Standing {
    read,          // bytes is the whole file
    missing,       // nothing at the path
    danglingLink,  // a link to nothing (a share not mounted)
    unreadable,    // error says why
    notRegular,
    openToOthers,  // owner and mode let another account change it
    tooLarge,      // size, when opened, was over the limit
    grewTooLarge,  // it was over the limit by the time it was read
  };
  Standing standing = Standing::missing;
  int error = 0;
  uid_t owner = 0;
  unsigned mode = 0;  // the permission bits
  std::uintmax_t size = 0;
  std::string bytes;
};

struct ReadLimits {
  std::size_t mostBytes = 0;
  // Only root or this account may own the file, and only its owner write it.
  bool ownerOnly = false;
};

// The regular file at `path`, followed through links.
GuardedRead readGuarded(const std::filesystem::path& path, const ReadLimits& limits);

// A file of this account's alone, as the server keeps its state in, never
// followed through a link. `bytes` holds at most the limit's bytes: what a
// longer file holds beyond them is not read.
struct OwnFileRead {
  enum class Standing {
    read,
    missing,
    symbolicLink,
    unreadable,  // error says why
    notRegular,
    otherOwner,    // not this account's
    openToOthers,  // the group or others have a permission
  };
  Standing standing = Standing::missing;
  int error = 0;
  std::string bytes;
};

OwnFileRead readOwnFile(const std::filesystem::path& path, std::size_t mostBytes);

// What stands at a folder's path, followed through links.
struct FolderLook {
  enum class Standing { folder, notFolder, missing, unreachable };
  Standing standing = Standing::missing;
  int error = 0;  // why it is missing or cannot be reached
};
FolderLook lookAtFolder(const std::filesystem::path& folder);

// Whether this process may make files in `folder`, by its real ids: 0 or the errno.
int mayWriteIn(const std::filesystem::path& folder);

// Reads from `descriptor` into `into` until `most` bytes or the end of the
// file; `got` says how many came. Returns 0 or the errno it failed with.
int readUpTo(int descriptor, char* into, std::size_t most, std::size_t& got);

// Writes all of `bytes`. Returns 0 or the errno it failed with (ENOSPC for a
// write the host took nothing of).
int writeAll(int descriptor, std::string_view bytes);
// The same at `offset` of the file, whatever its descriptor's own offset.
int writeAllAt(int descriptor, std::string_view bytes, off_t offset);

struct WholeFileOptions {
  // Only this account may read it (mode 0600); else the mode the umask leaves.
  bool ownerOnly = false;
  // A file already at the name stays, and the write fails with EEXIST.
  bool keepExisting = false;
};

// Writes a file whole or not at all, and lasting: into a new file beside it,
// which is brought to disk (fsync), then renamed over the name, then the folder
// brought to disk, so that after a failure or a power cut the name holds the
// earlier file or the whole new one, never a part. A link at the name is
// replaced, never written through; nothing of a failed write is left. Gives the
// failure's words, or an empty text.
std::string writeWholeFile(const std::filesystem::path& file, const std::function<void(std::ostream&)>& write,
                           WholeFileOptions options = {});
// The same for bytes at hand; 0 or the errno of the step that failed.
int writeWholeFile(const std::filesystem::path& file, std::string_view bytes, WholeFileOptions options = {});

// `bytes` bytes nobody can guess, from the host's random source, in lower-case
// hexadecimal digits. Throws std::system_error when the host has none to give.
std::string randomHex(std::size_t bytes);

}  // namespace console
