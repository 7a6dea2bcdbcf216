/*
 * Plays the directions and the speed choice against a scripted console and checks the rows drawn,
 * the keys taken or ignored and the screen that follows. Keys and callbacks are queued first, then
 * run() carries the screen through them, so state and time are read afterwards. The speed choice
 * leaves its result in speedCount, which also sets how long its confirmation stays.
 */
#include <gtest/gtest.h>

#include "scenario.h"
#include "setup/directions.h"
#include "setup/speed_choice.h"

namespace {

using console::Keystroke;
using velmora_test::Scenario;

using velmora_test::padded;

TEST(Directions, showsTheKeysAndContinuesOnlyOnUpperCaseC) {
  Scenario s;
  // Lower-case c, Enter, x and F1 are swallowed without effect; C ends the screen, and the 1
  // behind it is left for the next one.
  s.type("c\rx");
  s.press(Keystroke::extended(console::scan::f1));
  s.type("C1");
  frame::Screen next{};
  s.run([&](frame::Lesson& lesson) { next = setup::directions(lesson); });
  EXPECT_EQ(next, frame::Screen::speedChoice);
  EXPECT_EQ(s.console().pendingKeys(), 1u) << "the key after C stays pending";

  const std::string rows[] = {
      "        DIRECTIONS:",
      "",
      "LOOK AT THE SENTENCE AT THE TOP.",
      "",
      "LOOK AT THE TWO ANSWERS BELOW.",
      "",
      "USE [Q] TO CHOOSE THE TOP ANSWER, AND",
      "",
      "USE [S] TO CHOOSE THE BOTTOM ANSWER.",
      "",
      "USE [P] TO PAUSE THE EXERCISE.",
      "",
      "PRESS [ENTER] TO MAKE YOUR CHOICE FINAL.",
      "", "", "", "", "",
      " PRESS C TO CONTINUE.",
      "",
  };
  for (int r = 1; r <= 20; ++r) EXPECT_EQ(s.row(r), padded(rows[r - 1])) << "row " << r;
  EXPECT_EQ(s.row(13).size(), 40u);
  EXPECT_EQ(s.cursorRow(), 20);
}

TEST(SpeedChoice, showsTheSpeedsWithTheFirstLineWrappingToRowFour) {
  Scenario s;
  s.onceIdle([&] {
    // The sentence has 41 characters and a row holds 40, so its full stop lands alone on row 4.
    EXPECT_EQ(s.row(3), "CHOOSE A SPEED, PLEASE. PRESS 1, 2, OR 3");
    EXPECT_EQ(s.row(4), padded("."));
    EXPECT_EQ(s.row(5), padded(""));
    EXPECT_EQ(s.row(6), padded("1. SLOW"));
    EXPECT_EQ(s.row(8), padded("2. MEDIUM"));
    EXPECT_EQ(s.row(10), padded("3. FAST"));
    EXPECT_EQ(s.cursorRow(), 11);
  });
  s.whenIdle("x\rQc0 ");
  s.whenIdle({Keystroke::extended(console::scan::f1), Keystroke::extended(console::scan::f12)});
  s.onceIdle([&] { EXPECT_EQ(s.row(11), padded("")) << "other keys are ignored"; });
  s.whenIdle("2");
  s.run([](frame::Lesson& lesson) { setup::speedChoice(lesson); });
  // Without this, a callback that never ran would take its expectations with it unnoticed.
  EXPECT_TRUE(s.scriptDone());
  EXPECT_EQ(s.state().speedCount, 9000);
}

TEST(SpeedChoice, setsTheCountAndShowsTheConfirmationForThreeTimesIt) {
  struct Case {
    std::string_view key;
    int speedCount;
    std::string_view confirmation;
  };
  for (const Case c : {Case{"1", 15000, "SPEED=SLOW"}, Case{"2", 9000, "SPEED=MEDIUM"},
                       Case{"3", 3000, "SPEED=FAST"}}) {
    Scenario s;
    // Equal to none of the three counts, so the value checked below must come from the key.
    s.state().speedCount = 10000;
    s.typeAt(777, velmora_test::keys(c.key));
    // Stays -1 if the confirmation never appears, which then fails the comparison with 777.
    console::Steps shownAt = -1;
    s.onceShown(c.confirmation, [&] {
      shownAt = s.now();
      EXPECT_EQ(s.row(11), padded(std::string(c.confirmation)));
      EXPECT_EQ(s.cursorRow(), 12);
    });
    frame::Screen next{};
    s.run([&](frame::Lesson& lesson) { next = setup::speedChoice(lesson); });
    EXPECT_EQ(next, frame::Screen::firstPass);
    EXPECT_EQ(s.state().speedCount, c.speedCount);
    EXPECT_EQ(shownAt, 777) << c.key;
    // Slow, for example, holds the confirmation for 3 * 15000 = 45000 steps, from 777 to 45777.
    EXPECT_EQ(s.now() - shownAt, 3 * c.speedCount) << c.key;
    EXPECT_FALSE(s.shows("SPEED")) << "the screen is cleared for the first item";
  }
}

}  // namespace
