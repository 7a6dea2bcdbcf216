#pragma once

#include <algorithm>

#include "console/backend.h"

namespace console {

// Counting steps from a nanosecond clock. The clock can stand still (while the
// lesson cannot be seen) and goes on from the step where it stopped.
class LessonClock {
 public:
  LessonClock(long long stepNs, long long startNs) : stepNs_(stepNs), startNs_(startNs) {}

  Steps stepsAt(long long ns) const {
    return std::max<Steps>(reached_, ((stopped_ ? stoppedAtNs_ : ns) - startNs_ - stoodNs_) / stepNs_);
  }
  // A wait that woke for its deadline, a little early to make up for the timer's
  // lateness, has reached it: the clock counts at least that far from now on.
  void reach(Steps deadline) { reached_ = std::max(reached_, deadline); }
  // When a step count is reached, as long as the clock keeps running.
  long long nsOf(Steps steps) const { return startNs_ + stoodNs_ + steps * stepNs_; }

  void stop(long long ns);
  void restart(long long ns);
  bool stopped() const { return stopped_; }

 private:
  long long stepNs_;
  long long startNs_;
  long long stoodNs_ = 0;
  long long stoppedAtNs_ = 0;
  bool stopped_ = false;
  Steps reached_ = 0;
};

}  // namespace console
