/*
 * Plays the first pass over the question bank and checks the score, miss marks, review notes,
 * screen and elapsed steps it leaves behind. Keys come from hooks that react to text on the screen
 * or to the lesson waiting for input, or from a Student that answers item by item. Hooks are
 * registered before the run, because the pass goes through to its end in a single call. The short
 * tests pin one item's feedback and the order of its writes; the long ones play 53 and 100 items,
 * the first of them followed by the review pass.
 */
#include "exercise/first_pass.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "exercise/review_pass.h"
#include "exercise_fixture.h"
#include "scenario.h"
#include "student.h"

namespace {

using exercise::PassKind;
using velmora_test::blankRow;
using velmora_test::padded;
using velmora_test::Scenario;

constexpr console::Steps delayUnit = 20000;

// Fits only runs that come back normally: any other ending fails the expectation here. The F10
// test ends in a trap, so it calls s.run itself.
frame::Screen runFirstPass(Scenario& s) {
  frame::Screen next{};
  EXPECT_EQ(s.run([&](frame::Lesson& lesson) { next = exercise::runFirstPass(lesson); }), Scenario::End::returned);
  return next;
}

// Item 1, "THIS IS ..... HOME.", played alone: "THERE" above, "THEIR" (correct) below.
TEST(FirstPass, scoresMarksAndNotesEachOutcome) {
  struct Case {
    const char* name;
    std::string keys;
    // Number of waits the feedback makes: a hit waits for a key and then for a line ended by
    // Enter, the other outcomes only for the line.
    int enters;
    int score;
    std::string mark;
    std::string note;
    std::string row13;
    std::string row16;
    int background;
    console::Steps steps;
  };
  const std::string border(40, '>');
  const std::string wrong = "         WRONG ANSWER. SCORE -2 POINTS";
  // Row 13 tells how much was cleared. A hit leaves it blank, a miss or a give-up clears columns
  // 1-38 so that two border characters survive, and a time-out leaves the whole border. In steps,
  // a miss costs 1 + 11 = 12 units, or 240000; a time-out costs the 41 units of the unanswered
  // question plus 10.
  const std::vector<Case> cases{
      {"hit", "S\r", 2, 2, "", " 1. -", blankRow(), padded("         GOOD ANSWER. SCORE 2 POINTS."), 6,
       delayUnit + 25000 + 11 * delayUnit},
      {"miss", "Q\r", 1, -2, "X", " 1. WRONG", std::string(38, ' ') + ">>", padded(wrong), 1,
       delayUnit + 11 * delayUnit},
      {"given up", "|", 1, -2, "X", " 1. WRONG", std::string(38, ' ') + ">>", padded(wrong), 1,
       delayUnit + 10 * delayUnit},
      // Nothing is cleared: the message covers the time-out message up to column 38.
      {"timed out", "", 1, -2, "X", " 1. WRONG", border, padded(wrong), 1, 41 * delayUnit + 10 * delayUnit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    velmora_test::startWithPlayer(s);
    velmora_test::keepItems(s, 1);
    s.whenShown("# 1 ", c.keys);
    // This text is common to the good and the wrong message, so one hook serves all four cases;
    // the time-out's own "NO ANSWER!" does not match it.
    s.onceShown("ANSWER. SCORE", [&] {
      EXPECT_EQ(s.row(13), c.row13);
      EXPECT_EQ(s.row(16), c.row16);
      EXPECT_EQ(s.background(), c.background);
    });
    if (c.enters == 2) {
      s.onceIdle([&] {
        EXPECT_EQ(s.row(19), padded("PRESS ENTER/RETURN"));
        EXPECT_EQ(s.state().reviewNote[1], c.note) << "written before the key wait";
        // A key other than Enter is enough to end this first wait; the line input below gets "\r".
        s.type("x");
      });
    }
    s.onceIdle([&] {
      EXPECT_EQ(s.row(4), padded("THIS IS THEIR  HOME."));
      EXPECT_EQ(s.row(10), padded("    KAVLOM" + std::string(16, ' ') + (c.score < 0 ? "-2" : " 2")));
      EXPECT_EQ(s.row(19), padded("PRESS ENTER/RETURN"));
      EXPECT_EQ(s.row(20), padded("? "));
      EXPECT_EQ(s.background(), c.background);
      s.type("\r");
    });
    EXPECT_EQ(runFirstPass(s), frame::Screen::reviewPass);
    // The expectations inside the hooks count only if the hooks ran, so the script has to be used
    // up.
    EXPECT_TRUE(s.scriptDone());
    const auto& state = s.state();
    EXPECT_EQ(state.players[1].score, c.score);
    EXPECT_EQ(state.missMark[1], c.mark);
    EXPECT_EQ(state.reviewNote[1], c.note);
    EXPECT_EQ(state.itemNumber, 2) << "the end marker's number";
    EXPECT_EQ(s.background(), 1) << "the end marker sets blue again";
    EXPECT_EQ(s.now(), c.steps);
  }
}

TEST(FirstPass, keysTypedDuringAHitEndItsKeyWaitButNotTheLineInput) {
  Scenario s;
  velmora_test::startWithPlayer(s);
  velmora_test::keepItems(s, 1);
  s.whenShown("# 1 ", "S\r");
  // x ends the wait after "PRESS ENTER/RETURN" at once; y is flushed before the
  // completed sentence, and what comes after that reaches the line input.
  s.whenShown("GOOD ANSWER", "xy");
  // The two blanks after THEIR match the completed sentence and not the question, which still has
  // dots in the gap. OK is therefore typed after the flush.
  s.whenShown("THIS IS THEIR  HOME.", "OK");
  s.onceIdle([&] {
    EXPECT_EQ(s.row(20), padded("? OK")) << "the first wait for a key is the line input's";
    s.type("\r");
  });
  EXPECT_EQ(runFirstPass(s), frame::Screen::reviewPass);
  EXPECT_TRUE(s.scriptDone());
}

TEST(FirstPass, f10DuringTheFeedbackKeepsWhatWasWrittenBeforeIt) {
  struct Case {
    std::string keys;
    std::string shownWhenStopped;
    int score;
    std::string mark;
  };
  // F10 arrives as soon as the message appears. The score and the mark must already be stored by
  // then, while the note and the step to the next item must not have happened, so both cases end
  // with an empty note and itemNumber still 1.
  for (const Case& c : {Case{"S\r", "GOOD ANSWER", 2, ""}, Case{"Q\r", "WRONG ANSWER", -2, "X"}}) {
    SCOPED_TRACE(c.shownWhenStopped);
    Scenario s;
    velmora_test::startWithPlayer(s);
    s.whenShown("# 1 ", c.keys);
    s.whenShown(c.shownWhenStopped, {console::f10Key});
    EXPECT_EQ(s.run([](frame::Lesson& lesson) { exercise::runFirstPass(lesson); }), Scenario::End::trapTaken);
    EXPECT_EQ(s.state().players[1].score, c.score);
    EXPECT_EQ(s.state().missMark[1], c.mark);
    EXPECT_EQ(s.state().reviewNote[1], "") << "the note comes last";
    EXPECT_EQ(s.state().itemNumber, 1);
  }
}

TEST(FirstPass, playsTheBuiltInBankWithItsGamesThenTheReviewPass) {
  // These three sets do not overlap and hold 4 + 2 + 2 = 8 items, so 45 of the 53 are hit in the
  // first pass.
  const std::set<int> missed{2, 12, 30, 53};
  const std::set<int> givenUp{3, 40};
  const std::set<int> timedOut{4, 51};
  const std::set<int> hitInReview{2, 3, 4};
  Scenario s;
  velmora_test::startWithPlayer(s);
  velmora_test::Student student(s, [&](PassKind pass, int item) -> std::string {
    const auto& question = s.state().questionBank[item];
    const std::string right = question.correctChoice == 1 ? "Q\r" : "S\r";
    const std::string wrong = question.correctChoice == 1 ? "S\r" : "Q\r";
    // This test has to come first: items 3 and 4 are also in givenUp and timedOut, and would
    // otherwise repeat their first-pass outcome in the review.
    if (pass == PassKind::reviewPass && hitInReview.contains(item)) return right;
    if (givenUp.contains(item)) return "|";
    if (timedOut.contains(item)) return "";
    // In the review, whatever is left gets the wrong key. An item asked there by mistake would
    // thus lower the score as well as show up in reviewItems.
    return missed.contains(item) || pass == PassKind::reviewPass ? wrong : right;
  });
  int scoreAfterFirstPass = 0;
  frame::Screen afterFirst{}, afterReview{};
  EXPECT_EQ(s.run([&](frame::Lesson& lesson) {
              afterFirst = exercise::runFirstPass(lesson);
              scoreAfterFirstPass = lesson.state.players[1].score;
              afterReview = exercise::runReviewPass(lesson);
            }),
            Scenario::End::returned);
  EXPECT_EQ(afterFirst, frame::Screen::reviewPass);
  EXPECT_EQ(afterReview, frame::Screen::stopScreen);

  const auto& state = s.state();
  std::vector<int> allItems;
  for (int n = 1; n <= 53; ++n) allItems.push_back(n);
  EXPECT_EQ(student.firstPassItems, allItems);
  EXPECT_EQ(student.reviewItems, (std::vector<int>{2, 3, 4, 12, 30, 40, 51, 53}));
  // Item 54 is where the first pass met the end marker, and the review pass leaves the number
  // alone.
  EXPECT_EQ(state.itemNumber, 54);
  // 45 hits at 2 points less 8 failures at 2 points give 74. In the review, three hits add 1 each
  // and five failures take 2 each, which leaves 67.
  EXPECT_EQ(scoreAfterFirstPass, 45 * 2 - 8 * 2);
  EXPECT_EQ(state.players[1].score, scoreAfterFirstPass + 3 * 1 - 5 * 2);

  // A game follows every fifth item up to 40, then item 50, with none after 45. The sixth and
  // eighth games come after items 30 and 40, which were not hit, hence the two blue backgrounds
  // (1) below.
  EXPECT_EQ(student.gamesAfterItems, (std::vector<int>{5, 10, 15, 20, 25, 30, 35, 40, 50}));
  EXPECT_EQ(student.backgroundsInGames, (std::vector<int>{6, 6, 6, 6, 6, 1, 6, 1, 6}))
      << "brown after a hit, through the game";
  EXPECT_EQ(student.shooter.prompts, 1) << "only the first game's 100 beats the high score";
  EXPECT_EQ(state.highScore, 100);
  EXPECT_EQ(student.backgroundAtEnter.at(1), 6);
  EXPECT_EQ(student.backgroundAtEnter.at(2), 1);

  for (int n = 1; n <= 100; ++n) {
    // Only first-pass outcomes count here: items 2, 3 and 4 keep their X although the review hits
    // them.
    const bool notHit = missed.contains(n) || givenUp.contains(n) || timedOut.contains(n);
    EXPECT_EQ(state.missMark[n], notHit ? "X" : "") << n;
    if (n > 53) {
      EXPECT_EQ(state.reviewNote[n], "") << n;
    }
  }
  EXPECT_EQ(state.reviewNote[7], " 7. -");
  EXPECT_EQ(state.reviewNote[2], " 2. WRONG") << "hit in the review";
  // A second failure is appended to the first note instead of replacing it; a hit in the review,
  // as for item 2, adds nothing.
  EXPECT_EQ(state.reviewNote[12], " 12. WRONG     12. WRONG AGAIN!");
  EXPECT_EQ(state.reviewNote[40], " 40. WRONG     40. WRONG AGAIN!");
  EXPECT_EQ(state.reviewNote[51], " 51. WRONG     51. WRONG AGAIN!");
}

TEST(FirstPass, aBankWithoutEndMarkerPlaysAllHundredItems) {
  Scenario s;
  velmora_test::startWithPlayer(s);
  // Overwriting every entry also removes the end marker, so only the upper limit of 100 items can
  // end the pass, with itemNumber one past it.
  for (auto& question : s.state().questionBank) question = {"AN ..... ITEM.", "UP", "DOWN", 1};
  velmora_test::Student student(s, [](PassKind, int) { return std::string("|"); });
  EXPECT_EQ(runFirstPass(s), frame::Screen::reviewPass);
  EXPECT_EQ(s.state().itemNumber, 101);
  EXPECT_EQ(student.firstPassItems.size(), 100u);
  // Compared with the 53-item run, only a game after item 60 is added; items 61-100 bring none.
  EXPECT_EQ(student.gamesAfterItems, (std::vector<int>{5, 10, 15, 20, 25, 30, 35, 40, 50, 60}));
  EXPECT_EQ(s.state().missMark[100], "X");
  EXPECT_EQ(s.state().reviewNote[100], " 100. WRONG");
  // All 100 items are given up at 2 points each.
  EXPECT_EQ(s.state().players[1].score, -200);
}

}  // namespace
