#pragma once

#include <filesystem>
#include <string_view>

#include "console/host/file_service.h"

namespace console {

// The student's result file, written as the DOS file service writes a file but
// never half: the new file is written beside the old one under a temporary
// name and only put in its place, whole and flushed, by close(). Every failure
// ends the run: it is thrown as FatalFailure with the DOS failure number and,
// as the position, the line of the file being written: 0 while creating, one
// past the last line while closing. A failure removes the temporary file and
// leaves the earlier file as it was.
class HostFile {
 public:
  // Only a regular file that may be written is replaced: a link (whatever it
  // points to), a FIFO, a device, a socket, a folder or a file without a write
  // bit for anyone is access denied before anything is touched.
  static HostFile create(FileService& files, const std::filesystem::path& path);
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  // Without close() nothing replaces the earlier file.
  ~HostFile();

  void write(std::string_view bytes);
  void close();
  const std::filesystem::path& path() const { return path_; }

 private:
  HostFile(FileService& files, int descriptor, std::filesystem::path path, std::filesystem::path temporary)
      : files_(files), descriptor_(descriptor), path_(std::move(path)), temporary_(std::move(temporary)) {}

  void discard();
  [[noreturn]] void fail(int error);

  FileService& files_;
  int descriptor_ = -1;
  std::filesystem::path path_;
  std::filesystem::path temporary_;
  int line_ = 1;
  // The temporary file is gone: in the place of the result file, or removed.
  bool settled_ = false;
};

// Removes from `folder` the temporary files of files named with `extension`
// (the result files) that were never put in place (the writer was killed, the
// power went) once they are older than an hour: a younger one may be another
// lesson's, still being written. Nothing else is touched, and what cannot be
// removed stays.
void removeStaleTemporaries(FileService& files, const std::filesystem::path& folder, std::string_view extension);

// Ends the run with the DOS failure number for what the host reported about `path`.
[[noreturn]] void failWithHostError(int error, int position, const std::filesystem::path& path);

}  // namespace console
