/*
 * Reads files behind checks and writes them whole. Both readers open without blocking, examine the
 * opened descriptor rather than the name, and only then read through readUpTo, so the checks and
 * the bytes concern the same file. Both forms of writeWholeFile feed writeWholeFileBy, which fills
 * a temporary file beside the target, syncs it and then renames or links it into place. Errors
 * travel as errno values, but the stream form returns them as text and randomHex throws.
 */
#include "console/host/guarded_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <streambuf>
#include <system_error>
#include <vector>

#include "console/host/file_calls.h"

namespace console {

namespace {

using Standing = GuardedRead::Standing;

// True when the owner is neither root nor the effective user, or when group or others may write.
// For the user's own file, 0644 gives false and 0664 gives true; read bits do not count here.
bool openToOthers(const struct stat& status) {
  const bool ownersOwn = status.st_uid == 0 || status.st_uid == ::geteuid();
  return !ownersOwn || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// What stands at `path` when it cannot be opened.
GuardedRead unopened(const std::filesystem::path& path, int error) {
  GuardedRead read;
  struct stat link {};
  // The open followed links, so ENOENT may mean a missing name or a link whose target is missing.
  // lstat looks at the name itself and tells the two apart.
  if (error == ENOENT && ::lstat(path.c_str(), &link) != 0) return read;
  if (error == ENOENT) {
    read.standing = Standing::danglingLink;
    return read;
  }
  read.standing = Standing::unreadable;
  read.error = error;
  return read;
}

// Expects `read.standing` to be Standing::read on entry; any other value set by the checks ends
// the work before a byte is read. Owner, mode and size are filled in even for a file that is then
// refused.
void readOpened(int descriptor, const ReadLimits& limits, GuardedRead& read) {
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    read.standing = Standing::unreadable;
    read.error = errno;
    return;
  }
  read.owner = status.st_uid;
  read.mode = static_cast<unsigned>(status.st_mode & 07777);
  read.size = static_cast<std::uintmax_t>(status.st_size);
  if (!S_ISREG(status.st_mode)) read.standing = Standing::notRegular;
  else if (limits.ownerOnly && openToOthers(status)) read.standing = Standing::openToOthers;
  else if (read.size > limits.mostBytes) read.standing = Standing::tooLarge;
  if (read.standing != Standing::read) return;
  // One byte over the limit tells a file that grew since its size was taken.
  read.bytes.resize(limits.mostBytes + 1);
  std::size_t got = 0;
  read.error = readUpTo(descriptor, read.bytes.data(), read.bytes.size(), got);
  // With a limit of 100 the buffer has room for 101 bytes: 100 read is accepted, 101 means the
  // file grew.
  read.bytes.resize(read.error ? 0 : got);
  if (read.error) read.standing = Standing::unreadable;
  else if (got > limits.mostBytes) read.standing = Standing::grewTooLarge;
}

// A stream buffer over a file descriptor that remembers the first failure.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
  int error() const { return error_; }
  bool flushAll() { return sync() == 0; }

 protected:
  // Called when the buffer is full. A successful sync empties it, so the sputc has room and does
  // not come back here.
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }

  int sync() override {
    // After the first failure nothing more is written, so no later bytes land behind a gap, and
    // the first errno is the one kept.
    if (error_ == 0) error_ = writeAll(fd_, std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return error_ == 0 ? 0 : -1;
  }

 private:
  int fd_;
  int error_ = 0;
  std::array<char, 64 * 1024> buffer_{};
};

mode_t creationMode() {
  // The mask can be read only by setting it, hence the two calls. A mask of 022 gives 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

GuardedRead readGuarded(const std::filesystem::path& path, const ReadLimits& limits) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer. A link is followed here,
  // unlike in readOwnFile.
  const FileDescriptor descriptor = openIn(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!descriptor) return unopened(path, errno);
  GuardedRead read;
  read.standing = Standing::read;
  readOpened(descriptor.get(), limits, read);
  return read;
}

// Accepts only a regular file of the effective user with no permission bits for group or others:
// 0600 passes, 0640 is refused. A file longer than `mostBytes` is not refused but cut to that
// length.
OwnFileRead readOwnFile(const std::filesystem::path& path, std::size_t mostBytes) {
  using Own = OwnFileRead::Standing;
  OwnFileRead read;
  const FileDescriptor opened = openIn(AT_FDCWD, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  const int descriptor = opened.get();
  if (!opened) {
    read.error = errno;
    // O_NOFOLLOW makes the open of a link fail with ELOOP.
    read.standing = read.error == ENOENT ? Own::missing : read.error == ELOOP ? Own::symbolicLink : Own::unreadable;
    return read;
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    read.standing = Own::unreadable;
    read.error = errno;
  } else if (!S_ISREG(status.st_mode)) {
    read.standing = Own::notRegular;
  } else if (status.st_uid != ::geteuid()) {
    read.standing = Own::otherOwner;
  } else if ((status.st_mode & 077) != 0) {
    read.standing = Own::openToOthers;
  } else {
    read.bytes.resize(mostBytes);
    std::size_t got = 0;
    read.error = readUpTo(descriptor, read.bytes.data(), mostBytes, got);
    read.bytes.resize(read.error ? 0 : got);
    read.standing = read.error ? Own::unreadable : Own::read;
  }
  return read;
}

// stat follows links, so a link to a folder counts as a folder.
FolderLook lookAtFolder(const std::filesystem::path& folder) {
  struct stat status {};
  if (::stat(folder.c_str(), &status) == 0)
    return {S_ISDIR(status.st_mode) ? FolderLook::Standing::folder : FolderLook::Standing::notFolder, 0};
  const int error = errno;
  return {error == ENOENT ? FolderLook::Standing::missing : FolderLook::Standing::unreachable, error};
}

// Making a name in a folder takes both write and search permission.
int mayWriteIn(const std::filesystem::path& folder) { return ::access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno; }

// One read may return less than was asked for, so it goes on until `most` bytes or the end of the
// file; reaching the end early is no error.
int readUpTo(int descriptor, char* into, std::size_t most, std::size_t& got) {
  got = 0;
  while (got < most) {
    const ssize_t n = retryingSignals([&] { return ::read(descriptor, into + got, most - got); });
    if (n < 0) return errno;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

int writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = retryingSignals([&] { return ::write(descriptor, bytes.data(), bytes.size()); });
    if (written < 0) return errno;
    // A write that takes nothing would repeat forever, so it is reported as a full disk.
    if (written == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int writeAllAt(int descriptor, std::string_view bytes, off_t offset) {
  while (!bytes.empty()) {
    const ssize_t written = retryingSignals([&] { return ::pwrite(descriptor, bytes.data(), bytes.size(), offset); });
    if (written < 0) return errno;
    if (written == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(written));
    // pwrite does not move the descriptor's own position, so the offset is advanced by hand after
    // a partial write.
    offset += written;
  }
  return 0;
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

int FileDescriptor::close() {
  if (fd_ < 0) return 0;
  // The member is cleared before the result is known, so a second call does nothing. Linux frees
  // the number even on EINTR; closing again could hit a file opened since under the same number.
  const int closed = ::close(std::exchange(fd_, -1));
  return closed == 0 || errno == EINTR ? 0 : errno;
}

// The caller owns the descriptor from here on and must close it.
int FileDescriptor::release() { return std::exchange(fd_, -1); }

namespace {

// The one whole-file write: `fill` writes the bytes to the new file's descriptor, 0 or the errno it failed with.
int writeWholeFileBy(const std::filesystem::path& file, WholeFileOptions options, const std::function<int(int)>& fill) {
  const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  // The temporary file shares the target's folder because neither a rename nor a link can cross
  // file systems. For "list.txt" the template is ".list.txt.XXXXXX", whose last six characters
  // mkostemp replaces in this string.
  std::string temporary = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  // mkostemp makes the file mode 0600.
  FileDescriptor written(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!written) return errno;
  int error = options.ownerOnly || ::fchmod(written.get(), creationMode()) == 0 ? 0 : errno;
  if (error == 0) error = fill(written.get());
  // Synced before it gets its final name; otherwise a power cut could leave that name on a file
  // with missing bytes.
  if (error == 0) error = syncWhole(written.get());
  if (const int closed = written.close(); error == 0) error = closed;
  if (error != 0) {
    removeFile(temporary);
    return error;
  }
  if (!options.keepExisting) {
    const LastingRename placed = renameFile(temporary, file);
    if (!placed.moved()) removeFile(temporary);
    // A failed folder sync is returned too, so an error here does not prove that the old file
    // still stands.
    return placed.moved() ? placed.syncError : placed.error;
  }
  // A link, unlike a rename, never takes the place of what stands at the name.
  error = ::link(temporary.c_str(), file.c_str()) == 0 ? 0 : errno;
  // Removed whether or not the link was made; after a success the file lives on under its final
  // name.
  removeFile(temporary);
  return error != 0 ? error : syncFolder(folder);
}

}  // namespace

std::string writeWholeFile(const std::filesystem::path& file, const std::function<void(std::ostream&)>& write,
                           WholeFileOptions options) {
  const int error = writeWholeFileBy(file, options, [&](int fd) {
    DescriptorBuffer buffer(fd);
    std::ostream out(&buffer);
    write(out);
    // The last bytes wait in the buffer until this flush. Its result can be dropped because
    // error() reports the same failure.
    buffer.flushAll();
    return buffer.error();
  });
  return error == 0 ? std::string() : std::strerror(error);
}

int writeWholeFile(const std::filesystem::path& file, std::string_view bytes, WholeFileOptions options) {
  return writeWholeFileBy(file, options, [&](int fd) { return writeAll(fd, bytes); });
}

std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> random(bytes);
  // getrandom may deliver fewer bytes than asked, so the rest is requested again.
  for (std::size_t filled = 0; filled < bytes;) {
    const ssize_t n = retryingSignals([&] { return ::getrandom(random.data() + filled, bytes - filled, 0); });
    if (n < 0) throw std::system_error(errno, std::generic_category(), "getrandom");
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : random) {
    // High half first: byte 175 gives 10 and 15, thus "af", so 16 bytes make 32 characters.
    hex.push_back(digits[byte >> 4]);
    hex.push_back(digits[byte & 15]);
  }
  return hex;
}

}  // namespace console
