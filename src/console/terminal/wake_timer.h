#pragma once

#include <optional>

#include "console/host/guarded_file.h"

namespace console {

// How late the kernel's timers wake the program, learned from each wake-up, so
// that a wait can aim that much early and end on its deadline on average.
class WakeLateness {
 public:
  // A wake-up later than this was preempted: it counts only this much.
  static constexpr long long longestNs = 500'000;

  long long aimFor(long long deadlineNs) const { return deadlineNs - estimateNs_; }
  // A timer aimed at aimedNs woke the program at wokeNs.
  void woke(long long aimedNs, long long wokeNs);
  long long estimateNs() const { return estimateNs_; }

 private:
  long long estimateNs_ = 0;
};

// A timer that wakes a poll at a moment of the monotonic clock: exactly, where a
// poll's own timeout may end a thousandth of its length late, and aimed early by
// the lateness learned.
class WakeTimer {
 public:
  WakeTimer();

  // The descriptor to poll for reading.
  int fd() const { return fd_.get(); }
  // Sets the timer for a deadline; false when the deadline counts as reached
  // already, which ends the wait (and teaches how late it ended, if the timer woke it).
  bool arm(long long deadlineNs, long long nowNs);
  void disarm();
  // After the poll: takes note if the timer fired.
  void afterPoll();

 private:
  FileDescriptor fd_;
  std::optional<long long> armedFor_;
  std::optional<long long> firedFor_;
  WakeLateness lateness_;
};

}  // namespace console
