/*
 * Drives a console against a headless backend whose clock is virtual, so a wait of a thousand
 * steps needs no real time. A test scripts keys and local time on the backend, makes the console
 * wait, read or print, and then looks at the clock, the text grid and the keys left over. Keys
 * must be scripted before the call that is to receive them, because that call runs to its end
 * before the test continues.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include "console/failures.h"
#include "console/headless/headless_backend.h"

namespace {

using namespace console;

class ConsoleTest : public ::testing::Test {
 protected:
  HeadlessBackend backend;
  // Members are built in the order they are declared, so the backend has to stand above the
  // console that is made from it.
  Console screen{backend.backend()};
};

TEST_F(ConsoleTest, locateOutsideTheGridIsFatalFailure5) {
  // Each pair breaks one bound by one; rows run from 1 to 25 and columns from 1 to 40.
  for (auto [row, column] : {std::pair{0, 1}, {26, 1}, {1, 0}, {1, 41}}) {
    try {
      screen.locate(row, column);
      FAIL() << row << "," << column;
    } catch (const FatalFailure& failure) {
      EXPECT_EQ(failure.number, cursorOutsideGrid);
    }
  }
  EXPECT_NO_THROW(screen.locate(25, 40));
}

TEST_F(ConsoleTest, waitsPassInVirtualStepsAndKeepTypedKeys) {
  backend.typeAt(300, Keystroke::of('Q'));
  screen.waitSteps(1000);
  EXPECT_EQ(backend.now(), 1000);
  EXPECT_EQ(screen.pollKey(), Keystroke::of('Q'));
  screen.waitSteps(0);
  screen.waitSteps(-5);
  EXPECT_EQ(backend.now(), 1000);
}

TEST_F(ConsoleTest, armedF10EndsAWaitAtTheStepItIsPressed) {
  screen.armTrap();
  backend.typeAt(400, f10Key);
  EXPECT_THROW(screen.waitSteps(1000), TrapTaken);
  // The wait is cut at step 400 instead of running to 1000.
  EXPECT_EQ(backend.now(), 400);
  EXPECT_EQ(screen.trapState(), F10Trap::State::held);
  backend.type(f10Key);
  EXPECT_NO_THROW(screen.waitSteps(10));
  EXPECT_FALSE(screen.pollKey()) << "a held trap swallows F10";
}

TEST_F(ConsoleTest, unarmedF10IsAnOrdinaryKey) {
  backend.type(f10Key);
  EXPECT_EQ(screen.pollKey(), f10Key);
}

TEST_F(ConsoleTest, lineInputFinishesBeforeF10IsTaken) {
  screen.armTrap();
  screen.locate(17, 1);
  backend.typeAt(10, Keystroke::of('3'));
  backend.typeAt(20, f10Key);
  backend.typeAt(50, enterKey);
  EXPECT_EQ(screen.lineInput("YOUR CHOICE: "), "3");
  // F10 arrives between the 3 and Enter, yet the line is complete; the trap waits for the next
  // endLine.
  EXPECT_EQ(screen.grid().rowText(17).substr(0, 16), "YOUR CHOICE: ? 3");
  EXPECT_THROW(screen.endLine(), TrapTaken);
}

TEST_F(ConsoleTest, aLineInputAtRow25ErasedAfterItsWrapIsTypedAfreshThere) {
  screen.locate(25, 1);
  // The "? " and 45 letters need 47 columns, so the text overflows row 25 and its beginning is
  // scrolled up to row 24.
  for (int i = 0; i < 45; ++i) backend.typeAt(10, Keystroke::of('W'));
  backend.typeAt(10, Keystroke::of(ascii::escape));
  for (char c : std::string("OK\r")) backend.typeAt(10, Keystroke::of(static_cast<unsigned char>(c)));
  EXPECT_EQ(screen.lineInput(""), "OK");
  EXPECT_EQ(screen.grid().rowText(25).substr(0, 5), "? OK ");
  EXPECT_EQ(screen.grid().rowText(24), std::string(40, ' ')) << "the wrapped part is erased";
  EXPECT_EQ(screen.grid().cursorRow(), 24);
}

TEST_F(ConsoleTest, aPasteIntoALineInputIsTakenWholeUpTo255Characters) {
  screen.locate(1, 1);
  backend.type(Keystroke::of('A'));
  for (int i = 0; i < 10'000; ++i) backend.typeAt(10, Keystroke::of('x'));
  backend.typeAt(10, enterKey);
  backend.typeAt(10, Keystroke::of('N'));
  EXPECT_EQ(screen.lineInput(""), "A" + std::string(254, 'x'));
  EXPECT_EQ(screen.pollKey(), Keystroke::of('N')) << "what follows the line's Enter stays for the next reader";
}

TEST_F(ConsoleTest, keysTypedDuringAWaitBeyondFifteenAreLost) {
  // All twenty fall due at step 10, well inside the wait, so the missing five were dropped and not
  // merely late.
  for (int i = 0; i < 20; ++i) backend.typeAt(10, Keystroke::of('a'));
  screen.waitSteps(100);
  EXPECT_EQ(screen.pendingKeys(), 15u);
}

TEST_F(ConsoleTest, bellInTextBeeps) {
  screen.print("\a");
  screen.beep();
  EXPECT_EQ(backend.beeps(), 2);
}

TEST_F(ConsoleTest, dateAndTimeTextsRoundTheTimeFromFiftyHundredths) {
  backend.setLocalTime({1996, 3, 15, 10, 42, 7, 49});
  EXPECT_EQ(screen.dateText(), "03-15-1996");
  EXPECT_EQ(screen.timeText(), "10:42:07");
  // 59.50 seconds rounds up and carries through minutes into the hour, while 7.49 above stays at
  // 07.
  backend.setLocalTime({1996, 3, 15, 10, 59, 59, 50});
  EXPECT_EQ(screen.timeText(), "11:00:00");
  backend.setLocalTime({1996, 3, 15, 23, 59, 59, 99});
  EXPECT_EQ(screen.timeText(), "00:00:00");
}

TEST_F(ConsoleTest, failureReportFollowsAnEndOfLine) {
  screen.locate(3, 5);
  screen.print("X");
  EXPECT_EQ(screen.reportFailure({76, 3, ""}), "Error 76  at pgm-ctr: 3 ");
  EXPECT_EQ(screen.grid().rowText(4).substr(0, 24), "Error 76  at pgm-ctr: 3 ");
}

TEST_F(ConsoleTest, waitingForAKeyThatNeverComesEndsTheHeadlessRun) {
  // With no key scripted the wait throws instead of blocking, so a forgotten key cannot hang a
  // test.
  EXPECT_THROW(screen.waitForKeystroke(), HeadlessIdle);
}

}  // namespace
