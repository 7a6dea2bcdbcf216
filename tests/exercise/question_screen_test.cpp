/*
 * Plays single questions and checks the screen, the aim, the outcome and the time taken. On each
 * step both answers move one column to the right, along rows 14 and 18, while the gun between them
 * waits for a key: Q or S aims, a later key fires, and 38 steps without a shot time out. Keys are
 * queued before play() starts the question, either at once or for a given moment on the scenario
 * clock. A key that only aims or advances uses up its step without the delay, which is why many
 * cases finish at time 0.
 */
#include "exercise/question_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exercise_fixture.h"
#include "scenario.h"

namespace {

using console::Keystroke;
using console::Steps;
using exercise::PassKind;
using exercise::ShotOutcome;
using velmora_test::blankRow;
using velmora_test::padded;
using velmora_test::Scenario;

constexpr Steps delayUnit = 20000;  // at the start-up speed

// Returns the outcome of one question and fails the test if the lesson ends in any way but a
// normal return. State such as the aim can be read from the scenario afterwards.
ShotOutcome play(Scenario& s, int item, PassKind pass) {
  ShotOutcome outcome{};
  EXPECT_EQ(s.run([&](frame::Lesson& lesson) { outcome = exercise::playQuestion(lesson, item, pass); }),
            Scenario::End::returned);
  return outcome;
}

// The column the lanes were last drawn at: each draw blanks the cell before its answer.
int laneColumn(Scenario& s) { return static_cast<int>(s.row(14).find_first_not_of(' ')); }

struct RowText {
  int row;
  std::string text;
};

// Rows that are not listed must be blank, so a caller names just the rows with text and still
// checks the whole screen.
void expectScreen(Scenario& s, const std::vector<RowText>& rows) {
  for (int r = 1; r <= 25; ++r) {
    std::string expected = blankRow();
    for (const auto& [row, text] : rows)
      if (row == r) expected = padded(text);
    EXPECT_EQ(s.row(r), expected) << "row " << r;
  }
}

TEST(QuestionScreen, drawsHeaderSentenceGunBordersAndHelpLineOfEachPass) {
  const std::string stars(40, '*');
  const std::string border(40, '>');
  struct Case {
    PassKind pass;
    int score;
    std::string header;
    std::string help;
  };
  // The two passes differ in the spacing of the header and of the help line, so both are spelled
  // out in full. The item is the same, which keeps the other rows identical.
  for (const Case& c : {Case{PassKind::firstPass, 0, "KAVLOM       SCORE:  0   # 12 ",
                             "Q=UP   S=DOWN   P=PAUSE   ENTER= CHOOSE"},
                        Case{PassKind::reviewPass, -4, "KAVLOM      SCORE: -4    # 12 ",
                             "Q=UP  S=DOWN   P=PAUSE  ENTER= CHOOSE"}}) {
    SCOPED_TRACE(c.header);
    Scenario s;
    velmora_test::startWithPlayer(s, c.score);
    // Giving up at the first step freezes the lanes at their start: a blank in column 1 and the
    // answer from column 2.
    s.type("|");
    EXPECT_EQ(play(s, 12, c.pass), ShotOutcome::givenUp);
    // The 40-character sentence breaks after its 36th character, before the blank.
    expectScreen(s, {{1, c.header},
                     {2, stars},
                     {4, "THIS QUESTION'S ..... THE ONE BEFORE"},
                     {6, " IT."},
                     {13, border},
                     {14, " LIKES"},
                     {16, "            --O"},
                     {18, " LIKE"},
                     {19, border},
                     {20, c.help}});
    EXPECT_EQ(s.state().aim, 0);
  }
}

TEST(QuestionScreen, timeOutShowsItsMessageOverTheQuestionOrAloneInTheReview) {
  const std::string border(40, '>');
  const std::string timeOut = "         NO ANSWER!                     ";
  ASSERT_EQ(timeOut.size(), 40u) << "the message reaches column 40";
  {
    Scenario s;
    velmora_test::startWithPlayer(s);
    // A leftover aim from an earlier question, which playQuestion has to reset.
    s.state().aim = 2;
    EXPECT_EQ(play(s, 1, PassKind::firstPass), ShotOutcome::timedOut);
    // THERE last fits its lane at step 35, in columns 36-40. Steps 36, 37 and 38 then blank
    // columns 36-38, so RE remains in row 14 while the full word stands in row 15. The lower
    // answer does the same, and its copy overwrites the start of the border in row 19.
    EXPECT_EQ(s.now(), 41 * delayUnit) << "38 steps, then two units before the message and one after";
    // Near the right edge each answer moves to the row below; the lane row keeps
    // the copy last drawn there, losing a letter to every step's blank.
    expectScreen(s, {{1, "KAVLOM       SCORE:  0   # 1 "},
                     {2, std::string(40, '*')},
                     {4, "THIS IS ..... HOME."},
                     {13, border},
                     {14, std::string(38, ' ') + "RE"},
                     {15, "THERE"},
                     {16, timeOut},
                     {18, std::string(38, ' ') + "IR"},
                     {19, "THEIR" + std::string(35, '>')},
                     {20, "Q=UP   S=DOWN   P=PAUSE   ENTER= CHOOSE"}});
    EXPECT_EQ(s.state().aim, 0) << "the screen starts unaimed";
  }
  {
    Scenario s;
    velmora_test::startWithPlayer(s);
    EXPECT_EQ(play(s, 1, PassKind::reviewPass), ShotOutcome::timedOut);
    // One unit less than in the first pass, and the message stands alone because the question has
    // been cleared away.
    EXPECT_EQ(s.now(), 40 * delayUnit);
    expectScreen(s, {{16, timeOut}});
  }
}

TEST(QuestionScreen, longAnswersReachTheRowBelowTheirLaneAtTheRightEdge) {
  // Item 32: "HAS NOT" above, "DOESN'T HAVE" below.
  Scenario s;
  velmora_test::startWithPlayer(s);
  EXPECT_EQ(play(s, 32, PassKind::firstPass), ShotOutcome::timedOut);
  // HAS NOT, with 7 letters and blanks, last fits at step 33, in columns 34-40; the blanks of
  // steps 34-38 leave OT.
  EXPECT_EQ(s.row(14), padded(std::string(38, ' ') + "OT"));
  EXPECT_EQ(s.row(15), padded("HAS NOT"));
  EXPECT_EQ(s.row(18), padded(std::string(38, ' ') + "VE"));
  // The 12 characters of the answer replace the first 12 of the border, and the other 28 stay.
  EXPECT_EQ(s.row(19), "DOESN'T HAVE" + std::string(28, '>'));
}

TEST(QuestionScreen, aimingRedrawsTheBarrelTowardsTheLastChosenLane) {
  struct Case {
    std::string keys;
    int aim;
    std::string rows15to17;  // columns 13-15 of rows 15, 16 and 17
  };
  // The nine characters are three rows of three. Aim 1 puts a backslash in row 15, column 14, and
  // aim 2 a slash in row 17, column 14; the O stays in row 16, column 15. Changing the aim must
  // also erase the earlier stroke and the level "--" of the unaimed gun.
  for (const Case& c : {Case{"Q|", 1, " \\   O   "}, Case{"S|", 2, "     O / "}, Case{"QS|", 2, "     O / "},
                        Case{"SQ|", 1, " \\   O   "}}) {
    SCOPED_TRACE(c.keys);
    Scenario s;
    velmora_test::startWithPlayer(s);
    s.type(c.keys);
    EXPECT_EQ(play(s, 1, PassKind::firstPass), ShotOutcome::givenUp);
    EXPECT_EQ(s.state().aim, c.aim);
    EXPECT_EQ(s.text(15, 13, 3) + s.text(16, 13, 3) + s.text(17, 13, 3), c.rows15to17);
  }
}

TEST(QuestionScreen, keysDecideTheOutcomeTheAimAndThePace) {
  // Item 1: "THERE" above, "THEIR" below; the bottom answer is correct.
  struct Case {
    const char* name;
    std::vector<Keystroke> ahead;
    // Clock time at which typedLater arrives; the keys in ahead are all waiting from time 0.
    Steps typedAt;
    std::string typedLater;
    ShotOutcome outcome;
    int aim;
    // The step on which the question ended, from 1 to 38, as laneColumn reads it from row 14.
    int lane;
    Steps steps;
  };
  using velmora_test::keys;
  std::vector<Keystroke> aimedThenExtended = keys("S");
  aimedThenExtended.push_back(Keystroke::extended(console::scan::up));
  // Each waiting key takes one step: "\r xS\r" advances on steps 1-3, aims on step 4 and fires on
  // step 5. For the shot at step 38, S uses step 1 without delay and steps 2-37 take 36 units, so
  // a key typed just before that moment is read on step 38. A Q read there only aims; with 37
  // units behind it and 3 for the time-out message, the total is 40.
  const std::vector<Case> cases{
      {"no key times out", {}, 0, "", ShotOutcome::timedOut, 0, 38, 41 * delayUnit},
      {"S then Enter", keys("S\r"), 0, "", ShotOutcome::hit, 2, 2, 0},
      {"Q then Enter", keys("Q\r"), 0, "", ShotOutcome::miss, 1, 2, 0},
      {"Q then S then Enter", keys("QS\r"), 0, "", ShotOutcome::hit, 2, 3, 0},
      {"Enter, blank and x before aiming only advance", keys("\r xS\r"), 0, "", ShotOutcome::hit, 2, 5, 0},
      {"an extended key fires once aimed", aimedThenExtended, 0, "", ShotOutcome::hit, 2, 2, 0},
      {"lower-case q, s and p only advance", keys("qspSs"), 0, "", ShotOutcome::hit, 2, 5, 0},
      {"lower-case q fires once aimed", keys("Qq"), 0, "", ShotOutcome::miss, 1, 2, 0},
      // The pause drops the Q typed after P; x ends it at the end of its cycle.
      {"P unaimed pauses, then advances", keys("PQ"), 5000, "xS\r", ShotOutcome::hit, 2, 3, 10000},
      {"P aimed pauses, then fires", keys("SP"), 5000, "x", ShotOutcome::hit, 2, 2, 10000},
      {"| at the first step", keys("|"), 0, "", ShotOutcome::givenUp, 0, 1, 0},
      {"| after aiming", keys("Q|"), 0, "", ShotOutcome::givenUp, 1, 2, 0},
      {"a shot at the 38th step", keys("S"), 36 * delayUnit - 1, "\r", ShotOutcome::hit, 2, 38, 36 * delayUnit},
      {"Q at the 38th step times out", {}, 37 * delayUnit - 1, "Q", ShotOutcome::timedOut, 1, 38, 40 * delayUnit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    velmora_test::startWithPlayer(s);
    s.typeAt(0, c.ahead);
    s.typeAt(c.typedAt, keys(c.typedLater));
    EXPECT_EQ(play(s, 1, PassKind::firstPass), c.outcome);
    EXPECT_EQ(s.state().aim, c.aim);
    EXPECT_EQ(laneColumn(s), c.lane);
    EXPECT_EQ(s.now(), c.steps);
    // No key may be left over for whatever reads the keyboard next, including the Q that the pause
    // drops.
    EXPECT_EQ(s.console().pendingKeys(), 0u);
  }
}

TEST(QuestionScreen, aSentenceOfAtMost36CharactersLeavesRow6Empty) {
  Scenario s;
  velmora_test::startWithPlayer(s);
  // Exactly 36 characters, the longest sentence that stays on one row; item 12, with 40, is the
  // case that breaks.
  s.state().questionBank[1].sentence = "DON'T ..... OVER SPILLED MILK. 36 CH";
  s.type("|");
  play(s, 1, PassKind::firstPass);
  EXPECT_EQ(s.row(4), padded("DON'T ..... OVER SPILLED MILK. 36 CH"));
  EXPECT_EQ(s.row(6), blankRow());
}

}  // namespace
