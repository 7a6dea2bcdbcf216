/*
 * Drives a complete program run from the opening notice to the end, with a stop and a restart in
 * the middle. The script is one ordered chain: a step waits for its text or for an idle console,
 * then types keys or runs checks. The first run registers KAVLOM and is stopped at the choice of
 * speed; the second is stopped before anyone registers. Each leaves a file of its own, so the two
 * names on disk tell the runs apart.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "drive_files.h"
#include "scenario.h"

namespace {

using velmora_test::fileBytes;
using velmora_test::Scenario;
using Paths = std::vector<std::string>;

using velmora_test::padded;

std::string firstLine(const std::string& bytes) { return bytes.substr(0, bytes.find("\r\n")); }

TEST(WholeRun, stopsWithF10RestartsWithNothingKeptAndEndsOnOne) {
  Scenario s;
  // Like the default drive: missing folders are made, the drive's own folder too.
  const auto drive = s.driveFolder() / "M";
  s.lesson().drives.map('M', drive, true);
  const auto trapState = [&] { return s.console().trapState(); };

  s.whenShown("CAPS LOCK ON", "x")
      .whenShown("PRESS S TO START", "S")
      .whenShown("LOGIN NAME", "KAVLOM\r")
      .whenShown("CLASS SECTION", "OPC\r")
      .whenShown("DIRECTIONS:", "C")
      .whenShown("CHOOSE A SPEED", {console::f10Key})
      .onceShown("PRESS <ENTER> PLEASE.", [&] {
        EXPECT_EQ(s.row(9), padded("STOPPED AT QUESTION  0 "));
        EXPECT_EQ(s.row(11), padded("KAVLOM     SCORE:  0 "));
        EXPECT_EQ(trapState(), console::F10Trap::State::held);
      })
      .whenIdle({console::f10Key})
      .whenIdle("\r")
      .whenShown("YOUR CHOICE", {console::f10Key})
      .whenIdle("2\r")
      .onceIdle([&] {
        EXPECT_EQ(s.row(17), padded("YOUR CHOICE: ? ")) << "the menu is drawn afresh";
        EXPECT_EQ(s.row(18), padded(""));
      })
      .whenIdle("3\r")
      .whenShown("PRESS <ENTER>?", "\r")
      .onceShown("CAPS LOCK ON", [&] {
        EXPECT_EQ(s.state().playerCount, 0);
        EXPECT_EQ(s.state().players[1], frame::Player{});
        EXPECT_EQ(s.state().speedCount, 10000);
        EXPECT_EQ(trapState(), console::F10Trap::State::armed);
      })
      .whenShown("CAPS LOCK ON", "x")
      .whenShown("PRESS S TO START", {console::f10Key})
      .onceShown("PRESS <ENTER> PLEASE.", [&] {
        EXPECT_EQ(s.row(9), padded("STOPPED AT QUESTION  0 "));
        EXPECT_EQ(s.row(11), padded("")) << "nobody registered in this run";
      })
      .whenIdle("\r")
      .whenShown("YOUR CHOICE", "1\r");

  EXPECT_EQ(s.runLesson(), Scenario::End::endOfRun);
  EXPECT_TRUE(s.scriptDone());
  EXPECT_EQ(s.outcome().exitStatus(), 0);
  EXPECT_EQ(s.outcome().failureReport, "");

  EXPECT_EQ(velmora_test::pathsUnder(s.driveFolder()),
            (Paths{"M", "M/USER_PRG", "M/USER_PRG/SCORES", "M/USER_PRG/SCORES/.GN1",
                   "M/USER_PRG/SCORES/CKAVLOM.GN1"}));
  const auto scores = drive / "USER_PRG" / "SCORES";
  EXPECT_TRUE(firstLine(fileBytes(scores / "CKAVLOM.GN1")).ends_with("KAVLOMOPC     OVERALL SCORES FOR KAVLOM:  0"));
  EXPECT_EQ(firstLine(fileBytes(scores / ".GN1")),
            "M:\\USER_PRG\\SCORES\\.GN1" + std::string(5, ' ') + "03-15-1996" + std::string(4, ' ') + "10:42:07" +
                std::string(20, ' '))
      << "the second run's file holds nothing of the first";
}

}  // namespace
