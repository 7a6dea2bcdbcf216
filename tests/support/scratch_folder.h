#pragma once

#include <filesystem>
#include <string>

namespace velmora_test {

// A new folder of its own under the system's temporary folder, removed with
// all it holds when the test is done with it.
class ScratchFolder {
 public:
  // The folder's name starts with `prefix`; throws std::runtime_error when none can be made.
  explicit ScratchFolder(const std::string& prefix);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace velmora_test
