/*
 * The constructor's thread alternates between look(), which writes what it can and counts the
 * rest, and a wait that lookNow() or the destructor cuts short. The mutex guards the count and
 * both flags but is released during the file work, so waiting() and lookNow() don't block on the
 * disk.
 */
#include "serve/lessons/waiting_results.h"

#include <utility>

#include "finish/score_file.h"

namespace serve {

WaitingResults::WaitingResults(frame::DosDrives drives, std::filesystem::path folder, Log log,
                               std::chrono::milliseconds lookEvery)
    : drives_(std::move(drives)), folder_(std::move(folder)), log_(std::move(log)), lookEvery_(lookEvery),
      thread_([this] { run(); }) {}

WaitingResults::~WaitingResults() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::size_t WaitingResults::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

void WaitingResults::lookNow() {
  {
    std::lock_guard lock(mutex_);
    lookAgain_ = true;
  }
  wake_.notify_all();
}

void WaitingResults::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    lock.unlock();
    look();
    lock.lock();
    wake_.wait_for(lock, lookEvery_, [this] { return stopping_ || lookAgain_; });
    // A lookNow() that came during look() left the flag set, so the wait ended at once; it is
    // cleared only after that.
    lookAgain_ = false;
  }
}

void WaitingResults::look() {
  for (const finish::WaitingResult& result : finish::writeWaitingResults(drives_, folder_))
    log_(finish::waitingResultText(result));
  const std::size_t waiting = finish::resultsWaiting(folder_);
  std::size_t before = 0;
  {
    std::lock_guard lock(mutex_);
    before = std::exchange(waiting_, waiting);
  }
  // Only a rise is logged: from 0 to 3 is said, from 3 to 2 is not.
  if (waiting > before)
    log_(std::to_string(waiting) + (waiting == 1 ? " result waits" : " results wait") + " in " + folder_.string() +
         " until the scores folder can be reached again");
}

}  // namespace serve
