#include "console/terminal/wake_timer.h"

#include <gtest/gtest.h>

namespace {

// The timer's lateness is learned from each wake-up, so that waits aim that much
// early; a wake-up held up by other programs counts only up to a limit.
TEST(WakeLateness, learnsHowLateWakeUpsComeAndAimsThatMuchEarly) {
  console::WakeLateness lateness;
  EXPECT_EQ(lateness.aimFor(1'000'000), 1'000'000);
  for (int i = 0; i < 100; ++i) lateness.woke(lateness.aimFor(1'000'000), lateness.aimFor(1'000'000) + 40'000);
  EXPECT_NEAR(static_cast<double>(lateness.estimateNs()), 40'000, 100);
  EXPECT_NEAR(static_cast<double>(lateness.aimFor(1'000'000)), 960'000, 100);

  console::WakeLateness held;
  for (int i = 0; i < 100; ++i) held.woke(0, 5'000'000);
  EXPECT_LE(held.estimateNs(), console::WakeLateness::longestNs);
  console::WakeLateness early;
  early.woke(1'000, 500);
  EXPECT_EQ(early.estimateNs(), 0) << "a wake-up before its aim is no lateness";
}

}  // namespace
