/*
 * Checks the text of a score file without a disk: scoreFileFields turns a state, a date and a time
 * into pieces, joined glues them together, and lines cuts the result at its CR LF pairs for
 * comparison. The text has 103 lines, three of heading and then one for each of the items 1 to
 * 100.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "finish/score_file.h"

namespace {

std::string joined(const std::vector<std::string>& pieces) {
  return std::accumulate(pieces.begin(), pieces.end(), std::string());
}

// After the loop start lies just past the last line end, so it equals the size only if the text
// stops there.
std::vector<std::string> lines(const std::string& bytes) {
  std::vector<std::string> result;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    result.push_back(bytes.substr(start, end - start));
  EXPECT_EQ(start, bytes.size()) << "nothing follows the last line end";
  return result;
}

frame::LessonState kavlom() {
  frame::LessonState state;
  state.playerCount = 1;
  state.players[1] = {"KAVLOM", "OPC", 24};
  state.stoppedAt = 54;
  state.reviewNote[1] = " 1. -";
  state.reviewNote[12] = " 12. WRONG     12. WRONG AGAIN!";
  return state;
}

TEST(ScoreFileFormat, workedExampleByteForByte) {
  const auto file = lines(joined(finish::scoreFileFields(kavlom(), "03-15-1996", "10:42:07")));
  ASSERT_EQ(file.size(), 103u);
  // The gaps lead to multiples of 14 columns: the path is 30 long and gets 12 blanks to reach 42,
  // the date ends at 52 and gets 4, the time ends at 64 and gets 6, name and section end at 79 and
  // get 5.
  const std::string line1 = "M:\\USER_PRG\\SCORES\\CKAVLOM.GN1" + std::string(12, ' ') + "03-15-1996" +
                            std::string(4, ' ') + "10:42:07" + std::string(6, ' ') + "KAVLOMOPC" +
                            std::string(5, ' ') + "OVERALL SCORES FOR KAVLOM:  24";
  EXPECT_EQ(file[0], line1);
  EXPECT_EQ(file[0].size(), 114u);
  EXPECT_EQ(file[1], "STOPPED AT # 54 ");
  EXPECT_EQ(file[2], "SCORE=         24 ");
  EXPECT_EQ(file[3], " 1. -");
  // The note of item n stands at index n + 2, so item 12 is at 14 and item 100 at 102.
  EXPECT_EQ(file[14], " 12. WRONG     12. WRONG AGAIN!");
  EXPECT_EQ(file[102], "");
}

TEST(ScoreFileFormat, shortNameNegativeScoreAndNoPlayer) {
  frame::LessonState state;
  state.playerCount = 1;
  state.players[1] = {"ABCD", "OPA", -4};
  auto file = lines(joined(finish::scoreFileFields(state, "01-02-2026", "08:00:00")));
  EXPECT_EQ(file[0].substr(0, 42), "M:\\USER_PRG\\SCORES\\AABCD.GN1" + std::string(14, ' '));
  EXPECT_TRUE(file[0].ends_with("ABCDOPA" + std::string(7, ' ') + "OVERALL SCORES FOR ABCD: -4"));
  EXPECT_EQ(file[2], "SCORE=        -4 ");

  const frame::LessonState nobody;
  file = lines(joined(finish::scoreFileFields(nobody, "01-02-2026", "08:00:00")));
  EXPECT_EQ(file[0], "M:\\USER_PRG\\SCORES\\.GN1" + std::string(5, ' ') + "01-02-2026" + std::string(4, ' ') +
                         "08:00:00" + std::string(6, ' ') + std::string(14, ' '));
  EXPECT_EQ(file[1], "STOPPED AT # 0 ");
  EXPECT_EQ(file[2], "SCORE=         0 ");
  EXPECT_EQ(file.size(), 103u);
}

TEST(ScoreFileFormat, longNameGivesSixCharactersToThePath) {
  frame::LessonState state;
  state.playerCount = 1;
  state.players[1] = {"ABCDEFGH", "OPF", 0};
  EXPECT_EQ(finish::scorePath(state), "M:\\USER_PRG\\SCORES\\FABCDEF.GN1");
}

}  // namespace
