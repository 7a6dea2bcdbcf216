/*
 * Runs the review pass against a scripted lesson and checks the screen rows, scores, notes and
 * simulated clock it leaves. The tests seed the lesson state first, above all the missMark entries
 * that pick items for replay, then queue keys and checks that fire once a given text shows. All of
 * this must be in place before the run, because the pass goes through to its end in one call.
 * Where a test asks for scriptDone() afterwards, it proves that no queued step was left waiting.
 */
#include "exercise/review_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exercise_fixture.h"
#include "scenario.h"

namespace {

using velmora_test::blankRow;
using velmora_test::padded;
using velmora_test::Scenario;

// The expected times below are built from this unit, in steps of the scenario's clock.
constexpr console::Steps delayUnit = 20000;

// A pass cut short by a trap fails the check on End::returned, so a test that expects F10 to end
// the pass calls s.run itself.
frame::Screen runReviewPass(Scenario& s) {
  frame::Screen next{};
  EXPECT_EQ(s.run([&](frame::Lesson& lesson) { next = exercise::runReviewPass(lesson); }), Scenario::End::returned);
  return next;
}

TEST(ReviewPass, withoutMarkedItemsOnlyFlashesTheNumbers) {
  Scenario s;
  velmora_test::startWithPlayer(s);
  s.state().turn = 0;
  s.onceShown("REVIEW YOUR MISTAKES!", [&] {
    EXPECT_EQ(s.row(10), padded("         REVIEW YOUR MISTAKES!"));
    EXPECT_EQ(s.now(), 0);
  });
  EXPECT_EQ(runReviewPass(s), frame::Screen::stopScreen);
  EXPECT_TRUE(s.scriptDone());
  EXPECT_EQ(s.now(), 4000) << "the opening's fixed wait and nothing more";
  EXPECT_EQ(s.row(1), blankRow());
  EXPECT_EQ(s.row(2), padded(" 100 "));
  EXPECT_EQ(s.state().turn, 1);
}

// The numbers flash at row 2 with no wait between them: each still reaches the
// display, the one of a replayed item too, and no counting step is added.
TEST(ReviewPass, everyItemNumberReachesTheDisplay) {
  for (const bool withMarkedItem : {false, true}) {
    SCOPED_TRACE(withMarkedItem ? "item 12 replayed" : "no item replayed");
    Scenario s;
    velmora_test::startWithPlayer(s);
    if (withMarkedItem) s.state().missMark[12] = "X";
    std::vector<int> numbers;
    s.backend().onPresent([&](const console::TextGrid& grid) {
      const std::string row = grid.rowText(2);
      if (row.find('*') != std::string::npos && row.find_first_not_of("* ") == std::string::npos) return;
      if (const auto digits = row.find_first_of("0123456789"); digits != std::string::npos) {
        const int number = std::stoi(row.substr(digits));
        // Repeated presents of one number collapse into one entry: 5, 5, 6 is kept as 5, 6. A
        // number that comes back after a different one is recorded again and spoils the final
        // comparison.
        if (numbers.empty() || numbers.back() != number) numbers.push_back(number);
      }
    });
    if (withMarkedItem) s.whenShown("    # 12 ", "Q\r");
    EXPECT_EQ(runReviewPass(s), frame::Screen::stopScreen);
    // The time is checked just for the plain pass, since a replayed item adds its own waits to the
    // 4000.
    if (!withMarkedItem) {
      EXPECT_EQ(s.now(), 4000);
    }
    // The stop screen that follows begins with a clear.
    s.run([](frame::Lesson& lesson) { lesson.console.clearScreen(); });
    std::vector<int> all(100);
    for (int i = 0; i < 100; ++i) all[i] = i + 1;
    EXPECT_EQ(numbers, all);
  }
}

// Item 12, "THIS QUESTION'S ..... THE ONE BEFORE IT.": "LIKES" above, "LIKE" (correct) below.
TEST(ReviewPass, replaysAMarkedItemAndScoresItAgain) {
  struct Case {
    const char* name;
    std::string keys;
    int score;
    std::string note;
    std::string row13;
    std::string row16;
    console::Steps steps;
  };
  const std::string missedTwice = " 12. WRONG     12. WRONG AGAIN!";
  const std::string wrong = "         WRONG ANSWER. SCORE -2 POINT";
  // The score display after the feedback takes 20000 + 15000 + 40000 = 75000 steps in each case,
  // so a hit ends at 159000 and a miss at 139000.
  const console::Steps status = delayUnit + 15000 + 2 * delayUnit;
  // From a score of 10 a right answer gives 11 and leaves the note alone; a miss, a give-up and a
  // time-out give 8 and append to the note. The time-out waits 40 units where a miss waits one,
  // and so ends at 919000.
  const std::vector<Case> cases{
      {"hit", "S\r", 11, " 12. WRONG", blankRow(), padded("         GOOD ANSWER. SCORE 1 POINT."),
       4000 + delayUnit + 10000 + 10000 + 2 * delayUnit + status},
      {"miss", "Q\r", 8, missedTwice, std::string(38, ' ') + ">>", padded(wrong),
       4000 + delayUnit + 2 * delayUnit + status},
      {"given up", "|", 8, missedTwice, std::string(38, ' ') + ">>", padded(wrong),
       4000 + delayUnit + 2 * delayUnit + status},
      // The time-out left its message alone on a cleared screen.
      {"timed out", "", 8, missedTwice, blankRow(), padded(wrong), 4000 + 40 * delayUnit + 2 * delayUnit + status},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    velmora_test::startWithPlayer(s, 10);
    s.state().missMark[12] = "X";
    s.state().reviewNote[12] = " 12. WRONG";
    s.whenShown("KAVLOM      SCORE:  10    # 12 ", c.keys);
    s.onceShown("ANSWER. SCORE", [&] {
      EXPECT_EQ(s.row(13), c.row13);
      EXPECT_EQ(s.row(16), c.row16);
      EXPECT_EQ(s.background(), 1) << "no colour sweep in the review";
      EXPECT_EQ(s.state().players[1].score, c.score) << "scored before the feedback";
    });
    // The score display stands alone: row 10 carries the name and the new score, and the other 24
    // rows must be blank.
    s.onceShown("    KAVLOM ", [&] {
      EXPECT_EQ(s.row(10), padded("    KAVLOM" + std::string(16, ' ') + " " + std::to_string(c.score)));
      for (int r = 1; r <= 25; ++r)
        if (r != 10) {
          EXPECT_EQ(s.row(r), blankRow()) << r;
        }
    });
    EXPECT_EQ(runReviewPass(s), frame::Screen::stopScreen);
    EXPECT_TRUE(s.scriptDone());
    EXPECT_EQ(s.state().players[1].score, c.score);
    EXPECT_EQ(s.state().reviewNote[12], c.note);
    EXPECT_EQ(s.state().missMark[12], "X") << "the review keeps the mark";
    EXPECT_EQ(s.now(), c.steps);
  }
}

// Fixes the order of a miss: the score has already dropped by 2 when the feedback shows, but the
// note is extended after it, so leaving at that moment keeps the old note.
TEST(ReviewPass, f10DuringTheMissFeedbackLeavesTheNoteShort) {
  Scenario s;
  velmora_test::startWithPlayer(s);
  s.state().missMark[12] = "X";
  s.state().reviewNote[12] = " 12. WRONG";
  s.whenShown("   # 12 ", "|");
  s.whenShown("WRONG ANSWER", {console::f10Key});
  EXPECT_EQ(s.run([](frame::Lesson& lesson) { exercise::runReviewPass(lesson); }), Scenario::End::trapTaken);
  EXPECT_EQ(s.state().players[1].score, -2);
  EXPECT_EQ(s.state().reviewNote[12], " 12. WRONG");
}

TEST(ReviewPass, keysTypedDuringTheFeedbackAreDropped) {
  Scenario s;
  velmora_test::startWithPlayer(s);
  for (int item : {3, 17}) s.state().missMark[item] = "X";
  // Item 3 and item 17 both have the top answer right.
  s.whenShown("   # 3 ", "Q\r");
  s.whenShown("GOOD ANSWER", "Q\r");
  // Were Q and Enter still pending, item 17 would be hit at once.
  s.whenShown("   # 17 ", "|");
  EXPECT_EQ(runReviewPass(s), frame::Screen::stopScreen);
  EXPECT_TRUE(s.scriptDone());
  // Item 3 gives 1 and item 17 takes 2. Had the second Q and Enter survived, both items would be
  // hits, the total 2 and the note of item 17 still empty.
  EXPECT_EQ(s.state().players[1].score, 1 - 2);
  EXPECT_EQ(s.state().reviewNote[17], "     17. WRONG AGAIN!");
}

}  // namespace
