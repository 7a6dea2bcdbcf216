/*
 * Runs the wait functions against a scripted keyboard and clock, then reads the clock, the keys
 * left over or the screen to see when a wait ended and what it consumed. Keys typed without a time
 * are pending from the start.
 */
#include "frame/waits.h"

#include <gtest/gtest.h>

#include "scenario.h"

namespace {

using console::Keystroke;
using velmora_test::Scenario;

TEST(DelayUnit, lastsTwiceSpeedCountAtEverySpeed) {
  for (int speed : {15000, 9000, 3000, 10000}) {
    Scenario s;
    s.state().speedCount = speed;
    const auto start = s.now();
    s.run([](frame::Lesson& lesson) { frame::delayUnit(lesson); });
    EXPECT_EQ(s.now() - start, 2 * speed);
  }
}

TEST(PauseExercise, discardsKeysPendingBeforeItAndConsumesTheKeyThatEndsIt) {
  Scenario s;
  s.state().speedCount = 1000;
  s.type("QS");
  s.typeAt(2500, velmora_test::keys("P"));
  s.typeAt(2600, velmora_test::keys("X"));
  s.run([](frame::Lesson& lesson) { frame::pauseExercise(lesson); });
  EXPECT_EQ(s.now(), 3000) << "the pause ends at the end of the cycle the key came in";
  // Q and S were dropped at the start and P ended the pause. X also came before 3000, but it is
  // left because the pause takes one key.
  EXPECT_EQ(s.console().pollKey(), Keystroke::of('X'));
}

TEST(PauseExercise, endsAtF10) {
  Scenario s;
  // Start-up arms the F10 trap, which ends the wait at the key's own time instead of at the end of
  // a cycle.
  s.startUp();
  s.typeAt(50'000, {console::f10Key});
  EXPECT_EQ(s.run([](frame::Lesson& lesson) { frame::pauseExercise(lesson); }),
            Scenario::End::trapTaken);
  EXPECT_EQ(s.now(), 50'000);
}

TEST(WaitAnyKey, returnsAtOnceForAPendingKey) {
  Scenario s;
  s.type("x");
  s.run([](frame::Lesson& lesson) { frame::waitAnyKey(lesson); });
  EXPECT_EQ(s.now(), 0);
  EXPECT_EQ(s.console().pendingKeys(), 0u);
}

TEST(WaitForKey, consumesOneKeyPerPollAndLeavesTheRest) {
  Scenario s;
  s.type("sxS12");
  Keystroke got{};
  // Matching is by exact case: s and x are read and dropped, S is returned, and 1 and 2 stay in
  // the queue.
  s.run([&](frame::Lesson& lesson) { got = frame::waitForKey(lesson, {Keystroke::of('S')}); });
  EXPECT_EQ(got, Keystroke::of('S'));
  EXPECT_EQ(s.console().pollKey(), Keystroke::of('1'));
}

TEST(WaitForKey, blocksWithoutSpinningUntilTheKeyComes) {
  Scenario s;
  s.typeAt(123'456, velmora_test::keys("C"));
  s.run([](frame::Lesson& lesson) { frame::waitForKey(lesson, {Keystroke::of('C')}); });
  EXPECT_EQ(s.now(), 123'456);
  EXPECT_LT(s.backend().presents(), 3);
}

TEST(ConfirmEnter, acceptsAnyLineAndDiscardsIt) {
  Scenario s;
  s.type("\rANYTHING\r");
  s.run([](frame::Lesson& lesson) {
    frame::confirmEnter(lesson, "");
    frame::confirmEnter(lesson, "PRESS <ENTER>");
  });
  EXPECT_EQ(s.row(1).substr(0, 2), "? ");
  EXPECT_EQ(s.row(2).substr(0, 23), "PRESS <ENTER>? ANYTHING");
}

}  // namespace
