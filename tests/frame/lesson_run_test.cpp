/*
 * Plays complete lessons with a simulated student and checks the screens, the scores and the score
 * file they leave. Student answers the items by a plan that returns the keys for a pass and an
 * item, while the scenario's script handles registration, the stop screen and the teacher's menu.
 * Both must be set up before runLesson starts; afterwards the tests read what the student recorded
 * and the lines of the file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "scenario.h"
#include "student.h"

namespace {

using velmora_test::Scenario;
using velmora_test::Student;

using velmora_test::padded;

// Returns the text before each CR LF and drops whatever follows the last one. Empty lines are
// kept, so an index matches the file's line number minus one; a file that cannot be opened gives
// an empty list.
std::vector<std::string> fileLines(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first argument keep this from being read as a function
  // declaration.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(bytes.substr(start, end - start));
  return lines;
}

// The right lane for every item, so every first-pass item is a hit.
Student::Plan answerRight(Scenario& s) {
  // The item is looked up when the question is asked, not when the plan is made. The scenario is
  // held by reference and must outlive the plan.
  return [&s](exercise::PassKind, int item) {
    return std::string(s.state().questionBank[item].correctChoice == 1 ? "Q" : "S") + "\r";
  };
}

void registerAs(Scenario& s, const char* name, const char* section) {
  // Without this folder the lesson would end with a failure at the stop screen instead of writing
  // its file.
  std::filesystem::create_directories(s.driveFolder() / "USER_PRG" / "SCORES");
  s.whenShown("CAPS LOCK ON", "x")
      .whenShown("PRESS S TO START", "S")
      .whenShown("LOGIN NAME", std::string(name) + "\r")
      .whenShown("CLASS SECTION", std::string(section) + "\r")
      .whenShown("DIRECTIONS:", "C")
      .whenShown("CHOOSE A SPEED", "3");
}

TEST(LessonRun, f10AtItem12StopsWritesTheFileAndARestartKeepsNothing) {
  Scenario s;
  // For item 12 the plan gives no keys, which leaves the question open for the scripted F10 below.
  Student student(s, [&s](exercise::PassKind pass, int item) {
    return item == 12 ? std::string() : answerRight(s)(pass, item);
  });
  registerAs(s, "KAVLOM", "OPC");
  s.whenShown("  # 12 ", {console::f10Key})
      .onceShown("PRESS <ENTER> PLEASE.", [&] {
        EXPECT_EQ(s.row(9), padded("STOPPED AT QUESTION  12 "));
        // Eleven hits at 2 points each; the open item 12 adds nothing.
        EXPECT_EQ(s.row(11), padded("KAVLOM     SCORE:  22 "));
        EXPECT_EQ(s.state().stoppedAt, 12);
      })
      .whenIdle("\r")
      .whenShown("YOUR CHOICE", "3\r")
      .whenShown("PRESS <ENTER>?", "\r")
      .whenShown("CAPS LOCK ON", "x")
      .whenShown("PRESS S TO START", {console::f10Key})
      .onceShown("PRESS <ENTER> PLEASE.", [&] {
        EXPECT_EQ(s.row(9), padded("STOPPED AT QUESTION  0 "));
        // Choice 3 started the lesson afresh, so neither the registered student nor the high score
        // of 22 may survive into the second stop.
        EXPECT_EQ(s.state().playerCount, 0);
        EXPECT_EQ(s.state().highScore, 0);
      })
      .whenIdle("\r")
      .whenShown("YOUR CHOICE", "1\r");

  ASSERT_EQ(s.runLesson(), Scenario::End::endOfRun) << s.screenDump();
  EXPECT_TRUE(s.scriptDone());
  EXPECT_EQ(s.outcome().exitStatus, 0);
  // Item 12 is in the list because it was asked, though not answered.
  EXPECT_EQ(student.firstPassItems, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(student.gamesAfterItems, (std::vector<int>{5, 10}));

  const auto scores = s.driveFolder() / "USER_PRG" / "SCORES";
  const auto first = fileLines(scores / "CKAVLOM.GN1");
  // Three header lines and 100 note lines, whatever the number of items reached. The note of item
  // n is at index n + 2, so item 11 is at 13.
  ASSERT_EQ(first.size(), 103u);
  EXPECT_EQ(first[1], "STOPPED AT # 12 ");
  EXPECT_EQ(first[2], "SCORE=         22 ");
  EXPECT_EQ(first[3], " 1. -");
  EXPECT_EQ(first[13], " 11. -");
  EXPECT_EQ(first[14], "") << "item 12 was stopped before its note";
  EXPECT_EQ(fileLines(scores / ".GN1")[1], "STOPPED AT # 0 ");
}

TEST(LessonRun, aWholeLessonEndsAtTheEndMarkerWithItsScoreInTheFile) {
  Scenario s;
  Student student(s, [&s](exercise::PassKind pass, int item) {
    // Item 7 missed in the first pass and hit in the review.
    if (pass == exercise::PassKind::firstPass && item == 7)
      return std::string(s.state().questionBank[item].correctChoice == 1 ? "S" : "Q") + "\r";
    return answerRight(s)(pass, item);
  });
  registerAs(s, "ABCD", "OPA");
  // The lesson has 53 items; 54 is the end marker after the last of them.
  s.onceShown("PRESS <ENTER> PLEASE.", [&] { EXPECT_EQ(s.row(9), padded("STOPPED AT QUESTION  54 ")); })
      .whenIdle("\r")
      .whenShown("YOUR CHOICE", "1\r");

  ASSERT_EQ(s.runLesson(), Scenario::End::endOfRun) << s.screenDump();
  EXPECT_EQ(student.firstPassItems.size(), 53u);
  EXPECT_EQ(student.reviewItems, std::vector<int>{7});
  // A game follows each fifth item up to 40 and then item 50, but not item 45.
  EXPECT_EQ(student.gamesAfterItems, (std::vector<int>{5, 10, 15, 20, 25, 30, 35, 40, 50}));
  // 52 hits, one miss, and the review's hit.
  EXPECT_EQ(s.state().players[1].score, 52 * 2 - 2 + 1);

  // Section OPA puts an A before the name, as OPC put a C before KAVLOM.
  const auto file = fileLines(s.driveFolder() / "USER_PRG" / "SCORES" / "AABCD.GN1");
  ASSERT_EQ(file.size(), 103u);
  EXPECT_EQ(file[1], "STOPPED AT # 54 ");
  EXPECT_EQ(file[2], "SCORE=         103 ");
  // The note keeps the first-pass miss even though the review answered item 7 correctly; the
  // review shows just in the score, 104 - 2 + 1 = 103.
  EXPECT_EQ(file[9], " 7. WRONG");
  EXPECT_EQ(file[55], " 53. -");
  EXPECT_EQ(file[56], "");
}

}  // namespace
