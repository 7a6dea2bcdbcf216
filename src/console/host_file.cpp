/*
 * Writes a file directly at its path and turns a failed open, write or close into a thrown
 * FatalFailure. create() opens and empties the file, write() may then be called repeatedly, and
 * close() comes last. write() moves line_ on, so that a later failure carries the line reached.
 */
#include "console/host_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "console/failures.h"

namespace console {

namespace {

constexpr int creatingPosition = 0;
constexpr int otherFailure = 51;

struct FailureNumber {
  int error;
  int number;
};

// What the host reports, as the DOS failure numbers the lesson knows.
constexpr FailureNumber failureNumbers[] = {
    {ENOENT, 76}, {ENOTDIR, 76},                                // path not found
    {EACCES, 75}, {EPERM, 75},   {EISDIR, 75},                  // access denied
    {EMFILE, 67}, {ENFILE, 67},                                 // too many files
    {ENOSPC, 61}, {EDQUOT, 61},  {EFBIG, 61},                   // disk full
    {EROFS, 70},                                                // write-protected
    {EIO, 72},                                                  // device fault
    {ENXIO, 57},  {ENODEV, 57},                                 // device failure
};

}  // namespace

// Never returns: ENOSPC, for example, throws number 61, and an errno the table lacks throws 51.
void failWithHostError(int error, int position, const std::filesystem::path& path) {
  for (const FailureNumber& entry : failureNumbers) {
    if (entry.error == error) throw FatalFailure{entry.number, position, path.string()};
  }
  throw FatalFailure{otherFailure, position, path.string()};
}

HostFile HostFile::create(const std::filesystem::path& path) {
  // O_TRUNC drops the earlier content at once, so a later failure cannot bring it back.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) failWithHostError(errno, creatingPosition, path);
  return HostFile(descriptor, path);
}

HostFile::~HostFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

void HostFile::write(std::string_view bytes) {
  const auto lineEnds = std::count(bytes.begin(), bytes.end(), '\n');
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) failWithHostError(errno, line_, path_);
    // Nothing taken at all: the device is full.
    if (written == 0) failWithHostError(ENOSPC, line_, path_);
    // A short write is continued: of 10 bytes with 4 taken, the last 6 go round again.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // Counted only after the whole block is out, so a failure midway reports the line the block
  // began on.
  line_ += static_cast<int>(lineEnds);
}

void HostFile::close() {
  // Cleared before closing, so the destructor does not close the same number again if this throws.
  const int descriptor = std::exchange(descriptor_, -1);
  if (::close(descriptor) != 0 && errno != EINTR) failWithHostError(errno, line_, path_);
}

}  // namespace console
