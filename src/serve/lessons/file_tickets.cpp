/*
 * Counts free turns under a fiber mutex: taking one waits while the count is zero, giving one back
 * wakes a single waiter.
 */
#include "serve/lessons/file_tickets.h"

#include <mutex>

namespace serve {

FileTickets::Ticket FileTickets::take() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return free_ > 0; });
  --free_;
  return Ticket(this);
}

std::size_t FileTickets::free() {
  std::lock_guard lock(mutex_);
  return free_;
}

void FileTickets::giveBack() {
  {
    std::lock_guard lock(mutex_);
    ++free_;
  }
  freed_.notify_one();
}

}  // namespace serve
