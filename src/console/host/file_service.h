#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace console {

class FolderLock;

// What stands at a name of the host, the name itself looked at: a link is a
// link, whatever it points to.
struct HostEntry {
  enum class Kind { missing, regularFile, other };
  Kind kind = Kind::missing;
  unsigned permissions = 0;
  uid_t owner = 0;
  gid_t group = 0;
  std::chrono::system_clock::time_point modified{};
};

// The host's file calls the result file is written with. The real service
// makes them on the host; tests put a slow share, a full disk or a short write
// in its place. Every call returns 0 or the errno it failed with.
class FileService {
 public:
  virtual ~FileService() = default;
  virtual int lookAt(const std::filesystem::path& path, HostEntry& entry) = 0;
  // Whether this process may write the existing file `path`, by its effective ids.
  virtual int mayWrite(const std::filesystem::path& path) = 0;
  // The first `most` bytes of the regular file `path` (fewer if it is shorter),
  // never through a link and never waiting on a FIFO or a device.
  virtual int readStart(const std::filesystem::path& path, std::size_t most, std::string& bytes) = 0;
  // A new file, open for writing: never one that is there already, never
  // through a link. Given the file it is to replace, it takes that one's owner
  // and permissions where the host allows.
  virtual int createNew(const std::filesystem::path& path, const HostEntry* replacing, int& descriptor) = 0;
  // Writes at most `bytes`; `written` says how many were taken.
  virtual int write(int descriptor, std::string_view bytes, std::size_t& written) = 0;
  // Brings the file's bytes and all the host keeps of it to disk (fsync).
  virtual int sync(int descriptor) = 0;
  // The descriptor is gone whatever this says, also after a signal.
  virtual int close(int descriptor) = 0;
  // Puts `from` in the place of `to` at once, whatever stood there, and brings
  // the folder to disk where the host can, so that the new name outlasts a power cut.
  virtual int rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  virtual int remove(const std::filesystem::path& path) = 0;
  // Adds `bytes` at the end of the regular file `path`, made if missing, in one
  // write of the whole, never through a link: writers appending at once never
  // mix their bytes. A write the host took only part of is ENOSPC. The bytes are
  // on disk when it returns (fdatasync), and so is a file it made (its folder synced).
  virtual int appendWhole(const std::filesystem::path& path, std::string_view bytes) = 0;
  // The folder held for one writer, waiting while another holds it (FolderLock).
  virtual std::unique_ptr<FolderLock> holdFolder(const std::filesystem::path& folder);
};

// The host's own file calls (console/host/file_calls.h), each made again when a signal breaks it off.
class PosixFileService : public FileService {
 public:
  int lookAt(const std::filesystem::path& path, HostEntry& entry) override;
  int mayWrite(const std::filesystem::path& path) override;
  int readStart(const std::filesystem::path& path, std::size_t most, std::string& bytes) override;
  int createNew(const std::filesystem::path& path, const HostEntry* replacing, int& descriptor) override;
  int write(int descriptor, std::string_view bytes, std::size_t& written) override;
  int sync(int descriptor) override;
  int close(int descriptor) override;
  int rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  int remove(const std::filesystem::path& path) override;
  int appendWhole(const std::filesystem::path& path, std::string_view bytes) override;
};

// The service every drive uses unless it is given another; it keeps no state.
FileService& hostFileService();

}  // namespace console
