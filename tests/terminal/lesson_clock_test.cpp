#include "console/terminal/lesson_clock.h"
#include "console/terminal/wake_timer.h"

#include <gtest/gtest.h>

namespace {

using console::LessonClock;

TEST(LessonClock, countsStepsFromItsStart) {
  const LessonClock clock(10'000, 5'000'000);
  EXPECT_EQ(clock.stepsAt(5'000'000), 0);
  EXPECT_EQ(clock.stepsAt(5'009'999), 0);
  EXPECT_EQ(clock.stepsAt(5'010'000), 1);
  EXPECT_EQ(clock.stepsAt(6'000'000), 100);
  EXPECT_EQ(clock.nsOf(100), 6'000'000);
}

TEST(LessonClock, standsStillWhileStoppedAndGoesOnFromThere) {
  LessonClock clock(1'000, 0);
  clock.stop(50'000);
  clock.stop(70'000);  // already stopped: the first stop counts
  EXPECT_TRUE(clock.stopped());
  EXPECT_EQ(clock.stepsAt(90'000), 50);
  clock.restart(100'000);
  clock.restart(120'000);  // already running: changes nothing
  EXPECT_EQ(clock.stepsAt(100'000), 50);
  EXPECT_EQ(clock.stepsAt(101'000), 51);
  // A deadline set before the stop comes later by the time the clock stood.
  EXPECT_EQ(clock.nsOf(60), 110'000);

  clock.stop(200'000);
  clock.restart(250'000);
  EXPECT_EQ(clock.stepsAt(250'000), 150);
}

}  // namespace

namespace {

TEST(LessonClock, countsAtLeastToADeadlineAWaitHasReached) {
  LessonClock clock(10'000, 0);
  clock.reach(500);
  EXPECT_EQ(clock.stepsAt(4'990'000), 500) << "woken a little early for step 500";
  EXPECT_EQ(clock.stepsAt(5'020'000), 502);
  clock.reach(100);
  EXPECT_EQ(clock.stepsAt(5'020'000), 502) << "never back";
}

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
