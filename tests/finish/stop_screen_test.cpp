/*
 * Runs finish::stopScreen in a Scenario and checks its rows, its timing and the score file it
 * leaves. The screen blinks a call for the teacher, then asks for Enter in the same row, writes
 * the file and hands back the teacher's menu as the next screen. Keys are queued before the run,
 * either at once or at a given step of the clock, so the tests need no real waiting.
 */
#include "finish/stop_screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include "drive_files.h"
#include "scenario.h"

namespace {

using velmora_test::Scenario;

const std::filesystem::path scores = "USER_PRG/SCORES";

using velmora_test::padded;

struct Stopped {
  Scenario::End end;
  frame::Screen next;
};

// Gives back both how the run ended and the screen the call returned; next keeps its initial value
// if the call is cut short.
Stopped stopScreen(Scenario& s) {
  frame::Screen next{};
  const auto end = s.run([&](frame::Lesson& lesson) { next = finish::stopScreen(lesson); });
  return {end, next};
}

TEST(StopScreen, reportsTheItemAndTheScoresAndAsksForEnter) {
  struct Case {
    int itemNumber;
    int playerCount;
    frame::Player player;
    std::string row9;
    std::string row11;
    std::string file;
  };
  // Row 11 shows the whole login name while the file name takes six characters of it, as ABCDEFGH
  // shows. A number is printed with a blank in the place of a plus sign and another after it,
  // hence two blanks before 12 but one before -4.
  const Case cases[] = {
      {12, 1, {"KAVLOM", "OPC", -4}, "STOPPED AT QUESTION  12 ", "KAVLOM     SCORE: -4 ", "CKAVLOM.GN1"},
      {54, 1, {"ABCDEFGH", "OPA", 24}, "STOPPED AT QUESTION  54 ", "ABCDEFGH     SCORE:  24 ", "AABCDEF.GN1"},
      {0, 0, {}, "STOPPED AT QUESTION  0 ", "", ".GN1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row9);
    Scenario s;
    s.lesson().drives.map('M', s.driveFolder(), true);
    s.state().itemNumber = c.itemNumber;
    s.state().playerCount = c.playerCount;
    s.state().players[1] = c.player;
    s.console().setBackground(6);
    s.type("\r");
    const auto stopped = stopScreen(s);
    EXPECT_EQ(stopped.next, frame::Screen::teacherMenu);
    EXPECT_EQ(s.state().stoppedAt, c.itemNumber);
    for (int r : {1, 8, 10, 12, 19, 22}) EXPECT_EQ(s.row(r), padded("")) << r;
    EXPECT_EQ(s.row(9), padded(c.row9));
    EXPECT_EQ(s.row(11), padded(c.row11));
    EXPECT_EQ(s.row(20), padded("PRESS <ENTER> PLEASE.     ")) << "covers the call for the teacher";
    EXPECT_EQ(s.row(21), padded("? "));
    EXPECT_EQ(s.background(), 6) << "the stop screen sets no colour";
    EXPECT_TRUE(std::filesystem::exists(s.driveFolder() / scores / c.file));
  }
}

TEST(StopScreen, blinksTheCallForTheTeacherFiveTimesInFixedWaits) {
  Scenario s;
  s.lesson().drives.map('M', s.driveFolder(), true);
  // A speed other than the 10000 of a fresh run; the waits below must still be 500 steps each.
  s.state().speedCount = 3000;
  s.type("\r");
  std::vector<std::pair<console::Steps, std::string>> waits;
  // Notes the clock and row 20 at each wait. Five rounds of blank and text make ten waits,
  // starting at 0, 500 and so on up to 4500, and the last one ends at 5000.
  s.backend().onWait([&](bool) { waits.emplace_back(s.now(), s.row(20)); });
  stopScreen(s);
  ASSERT_EQ(waits.size(), 10u);
  for (std::size_t i = 0; i < waits.size(); ++i) {
    EXPECT_EQ(waits[i].first, static_cast<console::Steps>(500 * i)) << i;
    EXPECT_EQ(waits[i].second, padded(i % 2 == 0 ? "" : "STOP! CALL THE TEACHER.")) << i;
  }
  EXPECT_EQ(s.now(), 5000);
}

TEST(StopScreen, holdsF10SoThatTheFileIsWrittenOnce) {
  Scenario s;
  s.startUp();
  s.lesson().drives.map('M', s.driveFolder(), true);
  s.state().playerCount = 1;
  s.state().players[1] = {"KAVLOM", "OPC", 24};
  s.state().itemNumber = 54;
  // Presses while the stop screen blinks, waits for Enter and writes the file.
  for (console::Steps at : {0, 700, 4200, 6000}) s.typeAt(at, {console::f10Key});
  s.typeAt(6500, velmora_test::keys("\r"));
  const auto stopped = stopScreen(s);
  EXPECT_EQ(stopped.end, Scenario::End::returned);
  EXPECT_EQ(stopped.next, frame::Screen::teacherMenu);
  EXPECT_EQ(s.console().trapState(), console::F10Trap::State::held);
  const std::string bytes = velmora_test::fileBytes(s.driveFolder() / scores / "CKAVLOM.GN1");
  const auto first = bytes.find("OVERALL SCORES FOR KAVLOM:  24\r\n");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(bytes.find("OVERALL", first + 1), std::string::npos);
  // Heading lines of 114, 16 and 18 characters, each with its two-byte line end, and 100 empty
  // notes of two bytes each.
  EXPECT_EQ(bytes.size(), 116u + 18 + 20 + 200);
}

}  // namespace
