/*
 * Drives complete lessons from the first notice to the teacher's menu and checks what they leave
 * behind: the outcome, the state and the result file. A Scenario holds the script of screens and
 * keys, while a Student answers items by a plan and records which items and games came up. Script
 * steps are consumed in the order they are added, so each test registers the student first and
 * adds its stops or cuts after that. The later tests cut the run off at different points, since
 * what may be written depends on whether registration is complete and whether the stop screen has
 * already saved the file.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

#include "lesson/lesson_run.h"
#include "scenario.h"
#include "student.h"

namespace {

using velmora_test::Scenario;
using velmora_test::Student;

using velmora_test::padded;

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Splits at CR LF and drops a tail that lacks it, so "A\r\nB" gives one line. A count of 103
// therefore also shows that the last note is properly ended: three heading lines and then 100
// notes, with the note of item n at index n + 2.
std::vector<std::string> fileLines(const std::filesystem::path& path) {
  const std::string bytes = fileBytes(path);
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(bytes.substr(start, end - start));
  return lines;
}

// The right lane for every item, so every first-pass item is a hit.
Student::Plan answerRight(Scenario& s) {
  // The plan looks the item up when it is asked, not when the plan is made, because the table is
  // loaded once the lesson runs. It keeps a reference to the scenario, which must outlive it.
  return [&s](exercise::PassKind, int item) {
    return std::string(s.state().questionBank[item].correctChoice == 1 ? "Q" : "S") + "\r";
  };
}

TEST(LessonRun, f10AtItem12StopsWritesTheFileAndARestartKeepsNothing) {
  Scenario s;
  // An empty answer types nothing, so item 12 stays open until the script presses F10. A typed
  // answer could be taken before the key and move the lesson on to item 13.
  Student student(s, [&s](exercise::PassKind pass, int item) {
    return item == 12 ? std::string() : answerRight(s)(pass, item);
  });
  s.registerAs("KAVLOM", "OPC");
  s.whenShown("  # 12 ", {console::f10Key})
      .onceShown("PRESS <ENTER> PLEASE.", [&] {
        EXPECT_EQ(s.row(9), padded("STOPPED AT QUESTION  12 "));
        // Items 1 to 11 were hit at 2 points each, which makes 22; the stopped item adds nothing.
        EXPECT_EQ(s.row(11), padded("KAVLOM     SCORE:  22 "));
        EXPECT_EQ(s.state().stoppedAt, 12);
      })
      .whenIdle("\r")
      .whenShown("YOUR CHOICE", "3\r")
      .whenShown("PRESS <ENTER>?", "\r")
      .whenShown("CAPS LOCK ON", "x")
      .whenShown("PRESS S TO START", {console::f10Key})
      .onceShown("PRESS <ENTER> PLEASE.", [&] {
        // This second run was stopped by F10 before anyone registered, so a 0 here, with no
        // players and no high score, shows that nothing of the first run was carried over.
        EXPECT_EQ(s.row(9), padded("STOPPED AT QUESTION  0 "));
        EXPECT_EQ(s.state().playerCount, 0);
        EXPECT_EQ(s.state().highScore, 0);
      })
      .whenIdle("\r")
      .whenShown("YOUR CHOICE", "1\r");

  ASSERT_EQ(s.runLesson(), Scenario::End::endOfRun) << s.screenDump();
  EXPECT_TRUE(s.scriptDone());
  EXPECT_EQ(s.outcome().exitStatus(), 0);
  EXPECT_EQ(student.firstPassItems, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(student.gamesAfterItems, (std::vector<int>{5, 10}));

  const auto scores = s.driveFolder() / "USER_PRG" / "SCORES";
  const auto first = fileLines(scores / "CKAVLOM.GN1");
  ASSERT_EQ(first.size(), 103u);
  EXPECT_EQ(first[1], "STOPPED AT # 12 ");
  EXPECT_EQ(first[2], "SCORE=         22 ");
  EXPECT_EQ(first[3], " 1. -");
  // Item 11 sits at index 13, after the three heading lines. The blank before the number is part
  // of the note, also for numbers of two digits.
  EXPECT_EQ(first[13], " 11. -");
  EXPECT_EQ(first[14], "") << "item 12 was stopped before its note";
  // The restarted run had neither section nor login name, which leaves the extension alone as the
  // file's name. CKAVLOM.GN1 is made from the last letter of OPC and the name.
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
  s.registerAs("ABCD", "OPA");
  // A lesson that runs to its end reports 54, the slot of the end marker, and not 53, the last
  // item played.
  s.onceShown("PRESS <ENTER> PLEASE.", [&] { EXPECT_EQ(s.row(9), padded("STOPPED AT QUESTION  54 ")); })
      .whenIdle("\r")
      .whenShown("YOUR CHOICE", "1\r");

  ASSERT_EQ(s.runLesson(), Scenario::End::endOfRun) << s.screenDump();
  EXPECT_EQ(student.firstPassItems.size(), 53u);
  EXPECT_EQ(student.reviewItems, std::vector<int>{7});
  // A game follows each fifth item up to 40 and then item 50. There is none after item 45, so the
  // list cannot be replaced by a plain count in steps of five.
  EXPECT_EQ(student.gamesAfterItems, (std::vector<int>{5, 10, 15, 20, 25, 30, 35, 40, 50}));
  // 52 hits, one miss, and the review's hit.
  EXPECT_EQ(s.state().players[1].score, 52 * 2 - 2 + 1);

  const auto file = fileLines(s.driveFolder() / "USER_PRG" / "SCORES" / "AABCD.GN1");
  ASSERT_EQ(file.size(), 103u);
  EXPECT_EQ(file[1], "STOPPED AT # 54 ");
  EXPECT_EQ(file[2], "SCORE=         103 ");
  // The note records the first pass: the later hit in the review changes the score but leaves
  // WRONG in place.
  EXPECT_EQ(file[9], " 7. WRONG");
  EXPECT_EQ(file[55], " 53. -");
  EXPECT_EQ(file[56], "");
}

// Every item right but item 2, which the review then asks again.
Student::Plan missItem2(Scenario& s) {
  // A wrong answer is the other lane's key, so the item is answered and scored as a miss rather
  // than left open.
  return [&s](exercise::PassKind pass, int item) {
    if (pass == exercise::PassKind::firstPass && item == 2)
      return std::string(s.state().questionBank[item].correctChoice == 1 ? "S" : "Q") + "\r";
    return answerRight(s)(pass, item);
  };
}

// Builds the notes expected when items 1 to last have been answered by the plan above: for 3 they
// are " 1. -", " 2. WRONG" and " 3. -". Items beyond last have no entry, which the caller reads as
// an empty line.
std::map<int, std::string> notesUpTo(int last) {
  std::map<int, std::string> notes;
  for (int item = 1; item <= last; ++item) notes[item] = " " + std::to_string(item) + (item == 2 ? ". WRONG" : ". -");
  return notes;
}

TEST(LessonRun, aRunCutOffAfterRegistrationWritesTheFileAsTheStopScreenWouldThen) {
  // One place to cut the run, with the file expected from it. A signal of 0 stands for a closed
  // window, and lastNote is the last item whose answer had been noted by then.
  struct Case {
    const char* where;
    // Before the cut: F10 pressed when item 4 shows, then Enter on the stop screen where it asks.
    bool f10AtItem4;
    bool enterOnTheStopScreen;
    std::string cutWhen;
    int signal;
    int stoppedAt;
    int score;
    int lastNote;
  };
  // The scores follow from item 2 being missed. At item 3 they are 2 - 2 = 0; at item 4, 2 - 2 + 2
  // = 2; after item 5, four hits and a miss make 8 - 2 = 6. In the review, 52 hits and a miss make
  // 104 - 2 = 102, and the stop number is already 54.
  const Case cases[] = {
      {"the question screen of item 3", false, false, "  # 3 ", SIGTERM, 3, 0, 2},
      {"the window closed during item 3", false, false, "  # 3 ", 0, 3, 0, 2},
      {"the bonus game after item 5", false, false, "PRESS ANY KEY TO START", SIGHUP, 5, 6, 5},
      {"the review of item 2", false, false, "Q=UP  S=DOWN", SIGINT, 54, 102, 53},
      {"the stop screen's call for the teacher", true, false, "STOP! CALL THE TEACHER.", SIGQUIT, 4, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    Scenario s;
    // Item 4 is left alone where F10 stops it, so that no answer is typed ahead of the stop screen.
    Student student(s, [&](exercise::PassKind pass, int item) {
      return c.f10AtItem4 && item == 4 ? std::string() : missItem2(s)(pass, item);
    });
    s.registerAs("KAVLOM", "OPC");
    if (c.f10AtItem4) s.whenShown("  # 4 ", {console::f10Key});
    if (c.enterOnTheStopScreen) s.whenShown("PRESS <ENTER> PLEASE.", "\r");
    // The cut is the last step of the script, so it can come no earlier than registration and,
    // where the case asks for it, the F10 stop.
    s.onceShown(c.cutWhen, [&] { s.backend().interrupt(c.signal); });

    EXPECT_EQ(s.runLesson(), Scenario::End::returned) << s.screenDump();
    EXPECT_TRUE(s.scriptDone());
    const auto file = s.driveFolder() / "USER_PRG" / "SCORES" / "CKAVLOM.GN1";
    // The optional holds 0 for a closed window, which differs from holding nothing: the run was
    // still cut off, just not by a signal.
    EXPECT_EQ(s.outcome().interruptedBy, c.signal);
    EXPECT_EQ(s.outcome().exitStatus(), 0);
    EXPECT_EQ(s.outcome().savedResultFile, file);
    EXPECT_EQ(s.outcome().failureReport, "");
    const auto lines = fileLines(file);
    ASSERT_EQ(lines.size(), 103u);
    EXPECT_EQ(lines[1], "STOPPED AT # " + std::to_string(c.stoppedAt) + " ");
    EXPECT_EQ(lines[2], "SCORE=         " + std::to_string(c.score) + " ");
    const auto notes = notesUpTo(c.lastNote);
    // Going on to 100 also proves that the lines after the last answered item are there and empty.
    for (int item = 1; item <= 100; ++item) {
      const auto note = notes.find(item);
      EXPECT_EQ(lines[static_cast<std::size_t>(item) + 2], note == notes.end() ? "" : note->second) << item;
    }
  }
}

// The stop screen wrote the lesson's file; a later cut-off of the same run
// must not write it again with a later time, over whatever stands there now.
TEST(LessonRun, aCutOffAfterTheStopScreenWroteTheFileLeavesItsBytesAndTimeAsTheyAre) {
  namespace fs = std::filesystem;
  // One place at or after the teacher's menu where the run is cut. Each pair in menuKeys is a text
  // to wait for and the keys to type then, played before the cut.
  struct Case {
    const char* where;
    std::vector<std::pair<std::string, std::string>> menuKeys;
    std::string cutWhen;
    int signal;
    // Another lesson of the student wrote its file after this one's stop screen.
    bool newerFileMeanwhile;
  };
  const Case cases[] = {
      {"a hang-up at the teacher's menu", {}, "YOUR CHOICE", SIGHUP, false},
      {"the window or the page closed at the teacher's menu", {}, "YOUR CHOICE", 0, false},
      {"a hang-up after a wrong choice redrew the menu", {{"YOUR CHOICE", "2\r"}}, "YOUR CHOICE", SIGHUP, false},
      {"a signal at the Enter request of choice 3", {{"YOUR CHOICE", "3\r"}}, "PRESS <ENTER>?", SIGTERM, false},
      {"a hang-up once a newer lesson of the student has written", {}, "YOUR CHOICE", SIGHUP, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    Scenario s;
    Student student(s, [&](exercise::PassKind pass, int item) {
      return item == 4 ? std::string() : missItem2(s)(pass, item);
    });
    s.registerAs("KAVLOM", "OPC");
    // Enter on the stop screen leads to the menu, and by then the file exists. The steps after
    // this one may therefore read and change it.
    s.whenShown("  # 4 ", {console::f10Key}).whenShown("PRESS <ENTER> PLEASE.", "\r");
    for (const auto& [shown, typed] : c.menuKeys) s.whenShown(shown, typed);
    const fs::path scores = s.driveFolder() / "USER_PRG" / "SCORES";
    const fs::path file = scores / "CKAVLOM.GN1";
    std::string bytesBefore;
    fs::file_time_type timeBefore;
    s.onceShown(c.cutWhen, [&] {
      if (c.newerFileMeanwhile) {
        std::string newer = fileBytes(file);
        // The text replaced is 15 characters long and its successor 16, so the newer file differs
        // from the old one in content and in size. If the text were missing, replace would throw
        // instead of leaving the file unchanged.
        newer.replace(newer.find("STOPPED AT # 4 "), 15, "STOPPED AT # 54 ");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << newer;
      }
      // Set well back, so that any rewrite shows, however fast it comes.
      fs::last_write_time(file, fs::last_write_time(file) - std::chrono::hours(48));
      // Both are taken after the edits above and before the interrupt. Taken earlier, they would
      // differ from the file even if the lesson left it alone.
      bytesBefore = fileBytes(file);
      timeBefore = fs::last_write_time(file);
      s.backend().interrupt(c.signal);
    });

    EXPECT_EQ(s.runLesson(), Scenario::End::returned) << s.screenDump();
    EXPECT_TRUE(s.scriptDone());
    EXPECT_EQ(s.outcome().interruptedBy, c.signal);
    EXPECT_EQ(s.outcome().exitStatus(), 0);
    // The outcome names a file only when the cut-off itself wrote one, and here the stop screen
    // had done so before.
    EXPECT_EQ(s.outcome().savedResultFile, std::nullopt);
    EXPECT_EQ(fileBytes(file), bytesBefore);
    EXPECT_EQ(fileLines(file).size(), 103u);
    EXPECT_EQ(fs::last_write_time(file), timeBefore);
    EXPECT_EQ(std::distance(fs::directory_iterator(scores), fs::directory_iterator()), 1) << "no other file";
  }
}

TEST(LessonRun, aRunCutOffBeforeRegistrationWritesNothing) {
  // The screens up to the end of registration, in order, each with the keys that answer it.
  const std::pair<const char*, const char*> steps[] = {
      {"CAPS LOCK ON", "x"}, {"PRESS S TO START", "S"}, {"LOGIN NAME", "KAVLOM\r"}, {"CLASS SECTION", "OPC\r"}};
  // Cut off on the notice, with the login name asked, and with the name given but not the section.
  for (const std::size_t stepsTaken : {0, 2, 3}) {
    // The count of steps taken is also the index of the next screen. With 2, the notice and the
    // start request are answered and the cut comes at LOGIN NAME.
    const char* cutWhen = steps[stepsTaken].first;
    SCOPED_TRACE(cutWhen);
    Scenario s;
    // The folder is made in advance so that a result file would have somewhere to go; an empty
    // folder then means that nothing was written, not that writing failed.
    std::filesystem::create_directories(s.driveFolder() / "USER_PRG" / "SCORES");
    for (std::size_t step = 0; step < stepsTaken; ++step) s.whenShown(steps[step].first, steps[step].second);
    s.onceShown(cutWhen, [&] { s.backend().interrupt(SIGTERM); });
    EXPECT_EQ(s.runLesson(), Scenario::End::returned);
    EXPECT_EQ(s.outcome().interruptedBy, SIGTERM);
    EXPECT_EQ(s.outcome().savedResultFile, std::nullopt);
    EXPECT_EQ(s.outcome().exitStatus(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(s.driveFolder() / "USER_PRG" / "SCORES"));
  }
}

TEST(LessonRun, aRunCutOffWhoseFileCannotBeWrittenReportsTheFailureAndTheSignal) {
  Scenario s;
  Student student(s, answerRight(s));
  s.registerAs("KAVLOM", "OPC");
  // The share vanishes during the lesson.
  s.onceShown("  # 2 ", [&] {
    // The folder must go before the interrupt, because the cut-off is what makes the lesson save
    // its result.
    std::filesystem::remove_all(s.driveFolder() / "USER_PRG");
    s.backend().interrupt(SIGTERM);
  });
  EXPECT_EQ(s.runLesson(), Scenario::End::returned);
  EXPECT_EQ(s.outcome().interruptedBy, SIGTERM);
  // A cut-off alone exits with 0. The failed save turns that into 1, while the signal stays on
  // record beside the error.
  EXPECT_EQ(s.outcome().exitStatus(), 1);
  EXPECT_EQ(s.outcome().failureReport, "Error 76  at pgm-ctr: 0 ");
  EXPECT_EQ(s.outcome().failureExplanation,
            "the folder was not found: " + (s.driveFolder() / "USER_PRG").string());
  EXPECT_EQ(s.outcome().savedResultFile, std::nullopt);
  EXPECT_FALSE(s.shows("Error")) << "the display has gone: the report goes to standard error";
}

// Every display's program tells the outcome in the same lines, after it gave the display back.
TEST(RunOutcome, isToldInTheSameLinesByEveryProgram) {
  using Ending = lesson::RunOutcome::Ending;
  // The fields of an outcome are, in order, the ending, the failure report, its explanation, the
  // signal and the saved file. An empty initializer is a lesson that finished, and a cut-off
  // without a saved file is told in no words at all.
  const struct {
    const char* name;
    lesson::RunOutcome outcome;
    const char* told;
  } cases[] = {
      {"finished", {}, ""},
      {"cut off before registration", {Ending::cutOff, "", "", SIGHUP, std::nullopt}, ""},
      {"cut off with the file written", {Ending::cutOff, "", "", SIGHUP, "/m/USER_PRG/SCORES/CKAVLOM.GN1"},
       "velmora: the lesson was cut off; its result was written to /m/USER_PRG/SCORES/CKAVLOM.GN1\n"},
      {"failed", {Ending::failed, "Error 61  at pgm-ctr: 28 ", "the disk is full", std::nullopt, std::nullopt},
       "velmora: Error 61  at pgm-ctr: 28 \nvelmora: the disk is full\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream told;
    lesson::tellOutcome(told, c.outcome);
    EXPECT_EQ(told.str(), c.told) << c.name;
  }
}

}  // namespace
