#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "frame/dos_drives.h"

namespace serve {

// The results the lessons could not put in the scores folder while it could
// not be reached (a share that dropped, a folder moved away), kept whole in the
// server's state folder: on a thread of its own, they are written as soon as
// the folder is back, each said in the log, and the teacher's wall hears how
// many still wait.
class WaitingResults {
 public:
  using Log = std::function<void(const std::string&)>;
  WaitingResults(frame::DosDrives drives, std::filesystem::path folder, Log log,
                 std::chrono::milliseconds lookEvery = std::chrono::seconds(2));
  ~WaitingResults();
  WaitingResults(const WaitingResults&) = delete;
  WaitingResults& operator=(const WaitingResults&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  // How many waited at the last look.
  std::size_t waiting() const;
  // Looks at once instead of at the next turn.
  void lookNow();

 private:
  void run();
  void look();

  const frame::DosDrives drives_;
  const std::filesystem::path folder_;
  const Log log_;
  const std::chrono::milliseconds lookEvery_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::size_t waiting_ = 0;
  bool lookAgain_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace serve
