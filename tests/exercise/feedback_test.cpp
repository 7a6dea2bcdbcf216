/*
 * Checks what the feedback helpers leave on the text screen. Each test seeds a player in a fresh
 * Scenario, calls the helper inside s.run and then compares whole 40-column rows, so a stray
 * character fails as surely as a missing one. The scenario clock, s.now(), tells the helpers that
 * draw at once from the one that takes a delay unit.
 */
#include "exercise/feedback.h"

#include <gtest/gtest.h>

#include <string>

#include "exercise/first_pass.h"
#include "exercise_fixture.h"
#include "scenario.h"

namespace {

using velmora_test::blankRow;
using velmora_test::padded;
using velmora_test::Scenario;

TEST(HitBurst, drawsFiftyThreeDotsAroundAnEmptyCentre) {
  Scenario s;
  velmora_test::startWithPlayer(s);
  s.run([](frame::Lesson& lesson) { exercise::hitBurst(lesson); });
  // Columns 1-28 of rows 2-20; the centre, row 11 column 19, stays empty.
  const char* picture[] = {
      "         .        .",
      "          .       .",
      "           .      .",
      "            .     .",
      "             .    .",
      "              .   .",
      "               .  .",
      "                . .",
      "         ...................",
      "",
      "                  ..",
      "                  . .",
      "                  .  .",
      "                  .   .",
      "                  .    .",
      "                  .     .",
      "                  .      .",
      "                  .       .",
      "                  .        .",
  };
  int dots = 0;
  for (int r = 1; r <= 25; ++r) {
    // The 19 strings map to rows 2-20, so row 2 reads picture[0] and row 20 picture[18]; a row
    // outside that range has to be blank.
    const std::string expected = r >= 2 && r <= 20 ? padded(picture[r - 2]) : blankRow();
    EXPECT_EQ(s.row(r), expected) << "row " << r;
    for (char c : s.row(r)) dots += c == '.';
  }
  // Rows 2-9 hold two dots each (16), row 10 holds 19, row 11 none and rows 12-20 two each (18):
  // 16 + 19 + 18 = 53.
  EXPECT_EQ(dots, 53);
  EXPECT_EQ(s.now(), 0) << "the burst draws at once";
}

TEST(ClearFeedbackRows, blanksColumns1To38OfRows13To19AndMaySweepToBrown) {
  for (auto sweep : {exercise::ColourSweep::off, exercise::ColourSweep::on}) {
    Scenario s;
    velmora_test::startWithPlayer(s);
    s.run([&](frame::Lesson& lesson) {
      // The fill reaches one row past the cleared block on both sides and two columns past its
      // right edge, so clearing too much shows as well as clearing too little.
      for (int r = 12; r <= 20; ++r) {
        lesson.console.locate(r, 1);
        lesson.console.print(std::string(40, '#'));
      }
      exercise::clearFeedbackRows(lesson, sweep);
    });
    EXPECT_EQ(s.row(12), std::string(40, '#'));
    for (int r = 13; r <= 19; ++r) EXPECT_EQ(s.row(r), std::string(38, ' ') + "##") << r;
    EXPECT_EQ(s.row(20), std::string(40, '#'));
    EXPECT_EQ(s.background(), sweep == exercise::ColourSweep::on ? 6 : 1);
    EXPECT_EQ(s.now(), 0);
  }
}

TEST(ShowPlayerStatus, printsTheNameAtColumn5AndTheScoreFromColumn27) {
  for (auto [score, number] : {std::pair{24, " 24"}, std::pair{-6, "-6"}}) {
    Scenario s;
    velmora_test::startWithPlayer(s, score);
    // Even with turn at 2, the row must show the name and score that startWithPlayer set.
    s.state().turn = 2;
    s.run([](frame::Lesson& lesson) { exercise::showPlayerStatus(lesson); });
    // Four blanks and the six letters of the name end at column 10; 16 more blanks put the sign
    // position, blank or minus, at column 27.
    EXPECT_EQ(s.row(10), padded("    KAVLOM" + std::string(16, ' ') + number));
  }
}

TEST(CompletedSentence, putsTheAnswerInTheGapFollowedByTwoBlanks) {
  struct Case {
    int item;
    std::string row4;
  };
  // The items place the gap in the middle, at the end (33), near or at the start (45, 39) and
  // before a comma (47). The two blanks stay even where punctuation follows.
  for (const Case& c : {
           Case{1, "THIS IS THEIR  HOME."},
           Case{12, "THIS QUESTION'S LIKE  THE ONE BEFORE IT."},
           Case{49, "FATHER CHRISTMAS FLIES THROUGH  THE SKY."},
           Case{33, "WE ARE GOING TO GO  "},
           Case{45, " WE  THREE ARE READING."},
           Case{39, "ARE  YOU ABLE TO READ FAST?"},
           Case{47, "CARRY IT UPSTAIRS  , PLEASE ."},
       }) {
    SCOPED_TRACE(c.item);
    Scenario s;
    velmora_test::startWithPlayer(s);
    s.run([&](frame::Lesson& lesson) { exercise::showCompletedSentence(lesson, c.item); });
    EXPECT_EQ(s.row(4), padded(c.row4));
    EXPECT_EQ(s.row(5), blankRow());
    EXPECT_EQ(s.now(), 20000) << "one delay unit";
  }
}

TEST(CompletedSentence, aSentenceTooLongForTheRowStopsAtColumn40) {
  Scenario s;
  velmora_test::startWithPlayer(s);
  // The text before the gap takes 28 columns, which leaves 12 for the 15-character answer: it is
  // cut after "A LONGER ANS", and nothing may run on into row 5.
  s.state().questionBank[1] = {"A RATHER LONG SENTENCE WITH ..... AND MORE", "TOP", "A LONGER ANSWER", 2};
  EXPECT_EQ(s.run([](frame::Lesson& lesson) { exercise::showCompletedSentence(lesson, 1); }),
            Scenario::End::returned);
  EXPECT_EQ(s.row(4), "A RATHER LONG SENTENCE WITH A LONGER ANS");
  EXPECT_EQ(s.row(5), blankRow());
}

}  // namespace
