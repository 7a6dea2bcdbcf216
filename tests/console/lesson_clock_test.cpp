#include "console/lesson_clock.h"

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

}  // namespace
