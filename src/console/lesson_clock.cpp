/*
 * Adds each standstill to stoodNs_ once; a repeated stop keeps the first moment, a repeated
 * restart adds nothing.
 */
#include "console/lesson_clock.h"

namespace console {

void LessonClock::stop(long long ns) {
  if (stopped_) return;
  stopped_ = true;
  stoppedAtNs_ = ns;
}

void LessonClock::restart(long long ns) {
  if (!stopped_) return;
  stopped_ = false;
  stoodNs_ += ns - stoppedAtNs_;
}

}  // namespace console
