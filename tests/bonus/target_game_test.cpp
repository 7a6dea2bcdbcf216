/*
 * Plays the target game through a scripted Scenario and checks the screen, the score and the exact
 * number of steps taken. Most tests run a whole game, with keys typed in advance or pressed by a
 * TargetShooter that follows the screen; the last one calls fireShot() directly on a prepared
 * round. The step counts rest on the sweep and dot lengths below, so a change to the game's delays
 * must be matched here.
 */
#include "bonus/target_game.h"

#include <gtest/gtest.h>

#include "exercise_fixture.h"
#include "scenario.h"
#include "target_shooter.h"

namespace {

using velmora_test::blankRow;
using velmora_test::padded;
using velmora_test::Scenario;
using velmora_test::TargetShooter;

// A sweep has 36 gun positions, starting at column 37; each is dark for 13000 steps and then shows
// the marker for 5000, 648000 steps in all.
constexpr console::Steps sweepSteps = 36 * (13000 + 5000);
// The dot climbs 16 rows, 18 up to 3, at 8000 steps a row: 128000 steps a shot.
constexpr console::Steps dotSteps = 16 * (3000 + 5000);
// The first targets of every run, from the fixed random sequence.
constexpr int firstTargets[] = {17, 10, 13};

void playGame(frame::Lesson& lesson) { bonus::targetGame(lesson); }

std::string targetRow(int column) {
  // The drawn text begins at the target's column with two blanks, so target 17 has its crosses in
  // columns 19 to 21.
  return padded(std::string(column - 1, ' ') + "  \xC5\xC5\xC5  ");
}

TEST(TargetGame, showsTheIntroThenTheStatusAndTheTarget) {
  Scenario s;
  velmora_test::startWithPlayer(s);
  s.state().highScore = 70;
  s.onceIdle([&] {
    EXPECT_EQ(s.row(2), padded("    YOUR BASIC SHOOT AT THE TARGET GAME"));
    EXPECT_EQ(s.row(15), padded("           FIRE = A  "));
    EXPECT_EQ(s.row(16), blankRow());
    EXPECT_EQ(s.row(18), padded("PRESS ANY KEY TO START"));
    s.type("x");
  });
  s.onceShown("SHOTS LEFT", [&] {
    EXPECT_EQ(s.row(1), padded(" SCORE = 0     HIGHSCORE = 70 "));
    EXPECT_EQ(s.row(2), padded("        SHOTS LEFT = 10 "));
    EXPECT_EQ(s.row(19), targetRow(firstTargets[0]));
    EXPECT_EQ(s.row(20), blankRow());
  });
  // Half a sweep ends the run while the first target is still up.
  s.backend().setStepLimit(sweepSteps / 2);
  EXPECT_EQ(s.run(playGame), Scenario::End::stepLimit);
  EXPECT_TRUE(s.scriptDone());
}

TEST(TargetGame, theEleventhPressEndsTheGameAtTheEndOfItsSweep) {
  Scenario s;
  velmora_test::startWithPlayer(s);
  // The start key, then ten shots served one per sweep position from column 37.
  s.type(" AAAAAAAAAA");
  // The eleventh press is held back until the status shows no shots left, which puts it in the
  // second sweep. The ten before it go off in columns 37 down to 28, all to the right of the
  // target at 17, so the score stays 0.
  s.whenShown("SHOTS LEFT = 0 ", "A");
  EXPECT_EQ(s.run(playGame), Scenario::End::returned);
  EXPECT_TRUE(s.scriptDone());
  EXPECT_EQ(s.now(), sweepSteps + 10 * dotSteps + sweepSteps) << "the last press raises no dot";
  EXPECT_EQ(s.state().highScore, 0) << "a score of 0 is no new high score";
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(s.row(r), blankRow()) << r;
}

TEST(TargetGame, lowerCaseADoesNotFire) {
  Scenario s;
  velmora_test::startWithPlayer(s);
  s.type(" aaaaaaaaaa");
  // One and a half sweeps are 972000 steps. Ten shots alone would add 1280000, so the second
  // target could not be up by then if the small letters fired.
  s.backend().setStepLimit(sweepSteps + sweepSteps / 2);
  EXPECT_EQ(s.run(playGame), Scenario::End::stepLimit);
  EXPECT_EQ(s.row(2), padded("        SHOTS LEFT = 10 "));
  EXPECT_EQ(s.row(19), targetRow(firstTargets[1])) << "the second sweep began without a shot's delay";
}

// Ten hits at 10 points make 100. That beats a high score of 0 and brings the prompt, but only
// equals one of 100, which stays without a prompt. Aiming one column off to either side never
// hits.
TEST(TargetGame, scoresOnlyAShotFiredAtTheTargetsColumn) {
  struct Case {
    int aimOffset;
    int highScoreBefore;
    int bangs;
    int highScoreAfter;
    int prompts;
  };
  // Pressing while the star stands over the leftmost cross fires from the
  // next column, the target's own.
  for (const Case& c : {Case{0, 0, 10, 100, 1}, Case{0, 100, 10, 100, 0}, Case{1, 0, 0, 0, 0},
                        Case{-1, 0, 0, 0, 0}}) {
    SCOPED_TRACE(c.aimOffset);
    Scenario s;
    velmora_test::startWithPlayer(s);
    s.state().highScore = c.highScoreBefore;
    TargetShooter shooter(s, c.aimOffset);
    shooter.takeOver();
    EXPECT_EQ(s.run(playGame), Scenario::End::returned);
    EXPECT_EQ(shooter.bangColumns.size(), static_cast<std::size_t>(c.bangs));
    // The lists pair up by index because a case hits with every shot or with none. "BANG!" starts
    // two columns left of the target: column 15 for target 17.
    for (std::size_t i = 0; i < shooter.bangColumns.size(); ++i)
      EXPECT_EQ(shooter.bangColumns[i], shooter.targetColumns[i] - 2);
    EXPECT_EQ(shooter.targetColumns.size(), 11u) << "ten shots, then the press that ends the game";
    EXPECT_EQ(s.state().highScore, c.highScoreAfter);
    EXPECT_EQ(shooter.prompts, c.prompts);
    EXPECT_EQ(s.row(5), blankRow()) << "the game returns with the screen cleared";
    EXPECT_EQ(s.state().players[1].score, 0) << "the lesson score is not the game's";
  }
}

TEST(TargetGame, aPressIsTakenByThePollOfTheNextColumn) {
  constexpr int target = firstTargets[0];
  // The step at which the gun reaches a column: 342000 for column 18 and 360000 for column 17. A
  // press between the two is taken at 17 and hits; one just before 342000 is taken at 18, and one
  // just after 360000 at 16.
  const auto startOf = [](int gunColumn) { return (37 - gunColumn) * (13000 + 5000); };
  struct Case {
    const char* moment;
    console::Steps at;
    bool hit;
  };
  for (const Case& c : {Case{"dark before the marker at t+1", startOf(target + 1) + 1, true},
                        Case{"marker shown at t+1", startOf(target + 1) + 13000 + 1, true},
                        Case{"marker shown at t+2", startOf(target + 2) + 13000 + 1, false},
                        Case{"dark before the marker at t", startOf(target) + 1, false}}) {
    SCOPED_TRACE(c.moment);
    Scenario s;
    velmora_test::startWithPlayer(s);
    s.type(" ");
    s.typeAt(c.at, velmora_test::keys("A"));
    // Stop in the wait after a "BANG!", before the sweep's erasing reaches it.
    s.backend().setStepLimit(startOf(target) + dotSteps + 10000);
    EXPECT_EQ(s.run(playGame), Scenario::End::stepLimit);
    // find() counts from 0, so column target - 2 is index target - 3.
    EXPECT_EQ(s.row(4).find("BANG!"), c.hit ? std::size_t{target - 3} : std::string::npos);
  }
}

TEST(TargetGame, theNewHighScorePromptStandsWhereTheLastEraseLeftTheCursor) {
  Scenario s;
  velmora_test::startWithPlayer(s);
  TargetShooter shooter(s);
  // The screen is checked before the wait is passed on to the shooter, whose key would answer the
  // prompt.
  s.backend().onWait([&](bool forKey) {
    if (forKey && s.shows("RETURN TO GO AGAIN")) {
      EXPECT_EQ(s.row(5), padded("RETURN TO GO AGAIN? "));
      EXPECT_EQ(s.row(1), padded(" SCORE = 100     HIGHSCORE = 0 ")) << "the status of the last sweep";
      EXPECT_EQ(s.row(2), padded("        SHOTS LEFT = 0 "));
    }
    shooter.onWait(forKey);
  });
  EXPECT_EQ(s.run(playGame), Scenario::End::returned);
  // Also shows that the prompt did appear, since the checks in the hook are skipped without it.
  EXPECT_EQ(shooter.prompts, 1);
}

TEST(TargetGame, everyRunDrawsTheSameTargetColumns) {
  std::vector<int> runs[2];
  for (auto& columns : runs) {
    Scenario s;
    velmora_test::startWithPlayer(s);
    TargetShooter shooter(s);
    shooter.takeOver();
    s.run(playGame);
    // Starting up again between the two games must also restart the random sequence. The shooter
    // keeps collecting, so entries 0 to 10 belong to the first game and 11 to 21 to the second.
    s.startUp();
    s.state().playerCount = 1;
    s.run(playGame);
    columns = shooter.targetColumns;
  }
  ASSERT_EQ(runs[0].size(), 22u);
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(std::vector<int>(runs[0].begin(), runs[0].begin() + 3), std::vector<int>(std::begin(firstTargets), std::end(firstTargets)));
  EXPECT_EQ(std::vector<int>(runs[0].begin() + 11, runs[0].begin() + 14), std::vector<int>(std::begin(firstTargets), std::end(firstTargets)))
      << "a restart begins the sequence again";
  for (int column : runs[0]) {
    EXPECT_GE(column, 8);
    EXPECT_LE(column, 17);
  }
}

TEST(FireShot, raisesTheDotAndScoresOnlyAtTheTargetsColumn) {
  struct Case {
    int gunColumn;
    int shotsLeft;
    int bonusScore;
    int shotsAfter;
    console::Steps steps;
    bool bang;
  };
  constexpr int target = 12;
  constexpr console::Steps delayUnit = 20000;
  // In order: a hit, a miss from each side, and a press with no shots left. The last takes the
  // count to -1 and uses no steps, raising no dot even though the gun is in line.
  for (const Case& c : {Case{12, 10, 10, 9, dotSteps + delayUnit, true}, Case{13, 10, 0, 9, dotSteps, false},
                        Case{11, 1, 0, 0, dotSteps, false}, Case{12, 0, 0, -1, 0, false}}) {
    SCOPED_TRACE(c.gunColumn * 100 + c.shotsLeft);
    Scenario s;
    velmora_test::startWithPlayer(s);
    bonus::TargetRound round{0, c.shotsLeft, target, c.gunColumn};
    std::vector<int> dotRows;
    s.backend().onWait([&](bool) {
      // The dot is looked for at the target's column in every case, even with the gun at 11 or 13.
      // A row seen in several waits running is noted once.
      for (int r = 3; r <= 18; ++r)
        if (s.text(r, target, 3) == " . " && (dotRows.empty() || dotRows.back() != r)) dotRows.push_back(r);
    });
    s.run([&](frame::Lesson& lesson) { bonus::fireShot(lesson, round); });
    EXPECT_EQ(round.bonusScore, c.bonusScore);
    EXPECT_EQ(round.shotsLeft, c.shotsAfter);
    EXPECT_EQ(s.now(), c.steps);
    EXPECT_EQ(dotRows.size(), c.steps == 0 ? 0u : 16u);
    if (!dotRows.empty()) {
      EXPECT_EQ(dotRows.front(), 18);
    }
    EXPECT_EQ(s.row(4), c.bang ? padded("         BANG!") : blankRow());
    for (int r = 3; r <= 18; ++r) {
      // Row 4 may still hold "BANG!" and has been checked above.
      if (r != 4) {
        EXPECT_EQ(s.row(r), blankRow()) << "the dot leaves nothing behind, row " << r;
      }
    }
  }
}

}  // namespace
