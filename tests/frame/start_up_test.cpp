/*
 * Dirties the lesson state, the random sequence and the F10 trap, runs start-up, and compares the
 * result with a default state that has just the speed and the question table filled in.
 */
#include "frame/start_up.h"

#include <gtest/gtest.h>

#include "console/failures.h"
#include "scenario.h"

namespace {

using velmora_test::Scenario;

TEST(StartUp, resetsEverythingAndSetsTheTwoDefaults) {
  Scenario s;
  auto& state = s.state();
  state.players[1] = {"KAVLOM", "OPC", 24};
  state.playerCount = 1;
  state.highScore = 70;
  state.itemNumber = 54;
  state.missMark[3] = "X";
  state.reviewNote[3] = " 3. WRONG";
  state.speedCount = 3000;
  s.console().nextRandom();

  s.startUp();

  frame::LessonState expected;
  expected.speedCount = 10000;
  frame::loadQuestionBank(expected.questionBank);
  EXPECT_EQ(state, expected);
  EXPECT_EQ(s.background(), 1);
  EXPECT_EQ(s.console().trapState(), console::F10Trap::State::armed);
  // The draw made before start-up moved the sequence on, so this value needs the sequence to begin
  // again.
  EXPECT_NEAR(s.console().nextRandom(), 0.96862006, 5e-9);
}

TEST(StartUp, armsTheTrapAfreshAfterItWasHeld) {
  Scenario s;
  s.startUp();
  s.console().holdTrap();
  s.startUp();
  EXPECT_EQ(s.console().trapState(), console::F10Trap::State::armed);
}

}  // namespace
