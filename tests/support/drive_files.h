#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "console/host/file_service.h"

namespace velmora_test {

// The host's file calls with a slow share, a full disk or a failing flush put in.
class ScriptedFiles : public console::PosixFileService {
 public:
  // Bytes the disk takes before writing fails with `failure` (0: a write then takes nothing).
  std::size_t room = std::numeric_limits<std::size_t>::max();
  int failure = ENOSPC;
  // A share that takes a write in small pieces, each after a delay.
  std::size_t mostPerWrite = std::numeric_limits<std::size_t>::max();
  std::chrono::microseconds delay{0};
  int syncFailure = 0;
  int closeFailure = 0;
  int renameFailure = 0;

  int write(int descriptor, std::string_view bytes, std::size_t& written) override;
  int sync(int descriptor) override;
  int close(int descriptor) override;
  int rename(const std::filesystem::path& from, const std::filesystem::path& to) override;

 private:
  std::size_t taken_ = 0;
};

// What a folder holds, for telling that nothing in it changed: each path under
// it with its kind, and a file's permissions and bytes or a link's target.
std::map<std::string, std::string> folderSnapshot(const std::filesystem::path& folder);
// How many files this process has open.
std::size_t openDescriptors();

std::string fileBytes(const std::filesystem::path& file);
// Every path under `folder`, relative to it, in name order.
std::vector<std::string> pathsUnder(const std::filesystem::path& folder);

// A result file from its three header lines and the notes that are not empty.
std::string scoreFileBytes(const std::vector<std::string>& header, const std::map<int, std::string>& notes = {});

// Runs `body` in a child process and returns what it returned, so that what it
// changes (its user, its limits, its mounts) never reaches the tests after it.
std::string inChildProcess(const std::function<std::string()>& body);

}  // namespace velmora_test
