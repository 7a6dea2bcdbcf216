/*
 * Plays whole lessons on item sets built from text, with a scripted student and keyboard, and then
 * reads the files left in the scores folder. The lesson gets its items through the chooseItems
 * callback, asked at the start of a run, where a null set means the built-in table. The first test
 * follows one set through a restart; the second runs two lessons in threads that share one folder,
 * and must join them before it reads anything.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "exercise/item_set_reader.h"
#include "frame/set_index.h"
#include "lesson/lesson_run.h"
#include "scenario.h"
#include "scratch_folder.h"
#include "student.h"

namespace {

using velmora_test::Scenario;
using velmora_test::Student;

// Binary mode keeps the CR LF pairs that the tests compare. A file that cannot be opened gives an
// empty string, so a missing result shows up as a failed comparison.
std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

frame::SharedItemSet setOf(int items, const std::string& title) {
  std::string text = "# " + title + "\n";
  // The right choice alternates: n % 2 + 1 makes it 2 for odd items and 1 for even ones, so item
  // 12 expects UP. A student who stayed in one lane would miss half the items.
  for (int n = 1; n <= items; ++n)
    text += "ITEM " + std::to_string(n) + " IS ..... NOW. | UP | DOWN | " + std::to_string(n % 2 + 1) + "\n";
  auto reading = exercise::readItemSet(text, "set.items");
  // ASSERT_TRUE would not compile here, since it returns without a value from a function that must
  // return one.
  EXPECT_TRUE(reading.set);
  return reading.set;
}

// Twelve items: the bonus game after items 5 and 10 as ever, the end marker in
// slot 13, and one line in the index beside the result file; the run after
// "Run again" asks afresh and plays the built-in table.
TEST(ItemSetRun, playsTheSetWithTheBonusGamesAsEverAndIndexesItsResult) {
  Scenario s;
  std::filesystem::create_directories(s.driveFolder() / "USER_PRG" / "SCORES");
  const frame::SharedItemSet twelve = setOf(12, "Twelve");
  std::vector<frame::SharedItemSet> choices{twelve, nullptr};
  int asked = 0;
  // The first run gets the twelve items and the second gets null. A third request would make at()
  // throw rather than pass unnoticed.
  s.lesson().chooseItems = [&] { return choices.at(static_cast<std::size_t>(asked++)); };
  Student student(s, [&s](exercise::PassKind, int item) {
    return std::string(s.state().questionBank[item].correctChoice == 1 ? "Q" : "S") + "\r";
  });
  s.registerAs("KAVLOM", "OPC");
  s.onceShown("ITEM 1 IS", [&] {
    EXPECT_EQ(s.state().questionBank[12], (frame::Question{"ITEM 12 IS ..... NOW.", "UP", "DOWN", 1}));
    EXPECT_EQ(s.state().questionBank[13], (frame::Question{"EOF", "", "", 0}));
    EXPECT_EQ(s.state().itemSet, twelve);
  })
      .whenShown("PRESS <ENTER> PLEASE.", "\r")
      .whenShown("YOUR CHOICE", "3\r")
      .whenShown("PRESS <ENTER>?", "\r")
      .onceShown("CAPS LOCK ON", [&] {
        EXPECT_EQ(s.state().itemSet, nullptr);
        EXPECT_EQ(s.state().questionBank[1].sentence, "THIS IS ..... HOME.");
        EXPECT_EQ(s.state().questionBank[13].sentence, "WHAT'S IT ..... OUTSIDE?") << "not a left-over end marker";
      })
      .whenShown("CAPS LOCK ON", {console::f10Key})
      .whenShown("PRESS <ENTER> PLEASE.", "\r")
      .whenShown("YOUR CHOICE", "1\r");

  ASSERT_EQ(s.runLesson(), Scenario::End::endOfRun) << s.screenDump();
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(student.firstPassItems.size(), 12u);
  EXPECT_EQ(student.gamesAfterItems, (std::vector<int>{5, 10}));
  const auto scores = s.driveFolder() / "USER_PRG" / "SCORES";
  const std::string result = fileBytes(scores / "CKAVLOM.GN1");
  // Twelve hits at 2 points each give 24, and the stop number 13 is the slot of the end marker,
  // one past the last item.
  EXPECT_NE(result.find("\r\nSTOPPED AT # 13 \r\nSCORE=" + std::string(9, ' ') + "24 \r\n 1. -\r\n"), std::string::npos);
  EXPECT_EQ(fileBytes(scores / frame::set_index::fileName),
            "CKAVLOM.GN1\t03-15-1996\t10:42:07\t12\t" + twelve->hash + "\tTwelve\n")
      << "one line, for the lesson of the set; the run of the built-in table adds none";
}

}  // namespace

namespace {

// Two lessons of two sets end at once, writing into one scores folder: each
// result file whole and one whole index line each, never mixed.
TEST(ItemSetRun, twoLessonsFinishingAtOnceAddAWholeIndexLineEach) {
  velmora_test::ScratchFolder drive("velmora-two");
  const auto scores = drive.path() / "USER_PRG" / "SCORES";
  std::filesystem::create_directories(scores);
  const frame::SharedItemSet sets[] = {setOf(4, "Four"), setOf(7, "Seven")};
  const char* const names[] = {"ANNA", "BERT"};
  std::vector<std::thread> lessons;
  for (int i = 0; i < 2; ++i) {
    // The index i is captured by value because the loop goes on changing it while the thread runs.
    // The sets, names and folder are captured by reference, and outlive the threads because of the
    // join below.
    lessons.emplace_back([&, i] {
      Scenario s;
      s.lesson().drives.map('M', drive.path());
      s.lesson().chooseItems = [&, i] { return sets[i]; };
      s.registerAs(names[i], "OPA");
      s.whenShown("Q=UP", {console::f10Key}).whenShown("PRESS <ENTER> PLEASE.", "\r").whenShown("YOUR CHOICE", "1\r");
      EXPECT_EQ(s.runLesson(), Scenario::End::endOfRun) << s.screenDump();
    });
  }
  for (std::thread& lesson : lessons) lesson.join();
  std::istringstream index(fileBytes(scores / frame::set_index::fileName));
  // Either lesson may finish first, so the lines are compared as a set, without regard to their
  // order in the index.
  std::set<std::string> lines;
  for (std::string line; std::getline(index, line);) lines.insert(line + "\n");
  EXPECT_EQ(lines, (std::set<std::string>{"AANNA.GN1\t03-15-1996\t10:42:07\t4\t" + sets[0]->hash + "\tFour\n",
                                          "ABERT.GN1\t03-15-1996\t10:42:07\t7\t" + sets[1]->hash + "\tSeven\n"}));
  for (const char* file : {"AANNA.GN1", "ABERT.GN1"})
    EXPECT_NE(fileBytes(scores / file).find("STOPPED AT # 1 \r\n"), std::string::npos) << file;
}

}  // namespace
