#pragma once

#include "console/host/file_service.h"

namespace serve {

// A lesson's calls to the host's files, each made on a thread of its own while
// the lesson sleeps as in a wait: a slow or stalled share, or a scores folder
// held by another writer, holds up the lesson writing there, never the screens
// of the lessons taking turns on its thread in the hall. Each call is the
// given service's, unchanged.
class OffThreadFiles final : public console::FileService {
 public:
  explicit OffThreadFiles(console::FileService& files) : files_(files) {}
  int lookAt(const std::filesystem::path& path, console::HostEntry& entry) override;
  int mayWrite(const std::filesystem::path& path) override;
  int readStart(const std::filesystem::path& path, std::size_t most, std::string& bytes) override;
  int createNew(const std::filesystem::path& path, const console::HostEntry* replacing, int& descriptor) override;
  int write(int descriptor, std::string_view bytes, std::size_t& written) override;
  int sync(int descriptor) override;
  int close(int descriptor) override;
  int rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
  int remove(const std::filesystem::path& path) override;
  int appendWhole(const std::filesystem::path& path, std::string_view bytes) override;
  std::unique_ptr<console::FolderLock> holdFolder(const std::filesystem::path& folder) override;

 private:
  console::FileService& files_;
};

}  // namespace serve
