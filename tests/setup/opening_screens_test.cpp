/*
 * Runs the two opening screens on a scripted console: the caps lock notice, which leads to the
 * title screen, and the title screen, which leads to registration. The tests check what is drawn,
 * which key ends each screen and when, and which keys are left over for the screen after it.
 */
#include "setup/caps_lock_notice.h"
#include "setup/title_screen.h"

#include <gtest/gtest.h>

#include "scenario.h"

namespace {

using console::Keystroke;
using velmora_test::Scenario;

using velmora_test::padded;

TEST(CapsLockNotice, endsOnAnyKeyOnlyAfterItsFixedWait) {
  struct Case {
    console::Steps typedAt;
    console::Steps endsAt;
  };
  // The wait is 500 steps: a key at 0 or 200 is held until 500, while one at 1234 ends the notice
  // at once.
  for (const Case c : {Case{0, 500}, Case{200, 500}, Case{1234, 1234}}) {
    Scenario s;
    // The notice still ends at 500 with this count set, so its wait does not follow the lesson's
    // speed.
    s.state().speedCount = 3000;
    s.typeAt(c.typedAt, {Keystroke::extended(console::scan::f1)});
    frame::Screen next{};
    s.run([&](frame::Lesson& lesson) { next = setup::capsLockNotice(lesson); });
    EXPECT_EQ(next, frame::Screen::titleScreen);
    EXPECT_EQ(s.now(), c.endsAt) << "key typed at " << c.typedAt;
    EXPECT_EQ(s.row(10), padded("CAPS LOCK ON, THEN PRESS ANY KEY."));
    // The key that ends the notice is used up and can't reach the title screen.
    EXPECT_EQ(s.console().pendingKeys(), 0u);
  }
}

TEST(TitleScreen, drawsTheFrameAroundTitleAndSecondCreditLine) {
  Scenario s;
  s.type("S");
  s.run([](frame::Lesson& lesson) { setup::titleScreen(lesson); });
  // Cuts the padding. On a blank row find_last_not_of gives npos, and npos + 1 is 0, so credit
  // comes out empty and the next check fails.
  const std::string credit = s.row(1).substr(0, s.row(1).find_last_not_of(' ') + 1);
  EXPECT_FALSE(credit.empty());
  EXPECT_EQ(s.row(2), padded("")) << "the first credit line does not wrap";
  EXPECT_EQ(s.row(3), padded(""));
  EXPECT_EQ(s.row(4), padded("      ........................."));
  EXPECT_EQ(s.row(5), padded("     [                          ]"));
  EXPECT_EQ(s.row(6), padded("       VELMORA"));
  EXPECT_EQ(s.row(7), padded(""));
  // Columns 9 to 30. With 1 to 8 and 31 to 40 checked as blank, the whole row of 40 is covered.
  const std::string second = s.text(8, 9, 22);
  EXPECT_EQ(s.text(8, 1, 8), std::string(8, ' '));
  EXPECT_NE(second, std::string(22, ' '));
  EXPECT_EQ(s.text(8, 31, 10), std::string(10, ' ')) << "the second credit line fits inside the frame";
  EXPECT_EQ(s.row(9), padded("     [..........................]"));
  EXPECT_EQ(s.row(19), padded(" PRESS S TO START THE LESSON"));
  for (int r : {10, 18, 20, 25}) EXPECT_EQ(s.row(r), padded("")) << r;
}

TEST(TitleScreen, onlyUpperCaseSStartsAndLaterKeysStayPending) {
  Scenario s;
  s.type("s1c");
  s.press(Keystroke::extended(console::scan::f1));
  s.type("\rSKAV");
  frame::Screen next{};
  s.run([&](frame::Lesson& lesson) { next = setup::titleScreen(lesson); });
  EXPECT_EQ(next, frame::Screen::registration);
  EXPECT_EQ(s.console().pendingKeys(), 3u);
  // Polling takes the oldest key, so K coming first shows that the keys after S kept their order.
  EXPECT_EQ(s.console().pollKey(), Keystroke::of('K'));
}

TEST(TitleScreen, waitsWhileNoSComes) {
  Scenario s;
  s.type("sss");
  // run() returns when the script has no more keys, so a screen that goes on waiting can be tested
  // without hanging.
  EXPECT_EQ(s.run([](frame::Lesson& lesson) { setup::titleScreen(lesson); }),
            Scenario::End::waitingForKey);
  EXPECT_EQ(s.console().pendingKeys(), 0u);
}

}  // namespace
