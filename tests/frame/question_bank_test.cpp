/*
 * Loads the built-in question table into a fresh bank before each test and checks it by exact
 * items near its ends, by texts whose odd spacing could be lost, and by rules on gap, length and
 * answer that items 1 to 53 must meet.
 */
#include "frame/question_bank.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using frame::Question;

class BuiltInBank : public ::testing::Test {
 protected:
  void SetUp() override { frame::loadQuestionBank(bank); }
  frame::QuestionBank bank;
};

TEST_F(BuiltInBank, holds53ItemsThenTheEndMarker) {
  EXPECT_EQ(bank[1], (Question{"THIS IS ..... HOME.", "THERE", "THEIR", 2}));
  EXPECT_EQ(bank[53], (Question{"MARK THE ANSWER ..... THE PAGE.", "ON", "AT", 1}));
  EXPECT_EQ(bank[54], (Question{"EOF", "", "", 0}));
  EXPECT_EQ(bank[55], Question{});
  EXPECT_EQ(bank[100], Question{});
}

TEST_F(BuiltInBank, keepsTheBlanksThatAreEasyToLose) {
  EXPECT_EQ(bank[14].sentence, "WHAT DOES  IT ..... TO EAT?");
  EXPECT_EQ(bank[33].sentence, "WE ARE GOING TO ..... ");
  EXPECT_EQ(bank[45].sentence, " ..... THREE ARE READING.");
  EXPECT_EQ(bank[47].sentence, "CARRY IT ..... , PLEASE .");
  EXPECT_EQ(bank[18].choiceTop, "HIM AND HER");
}

TEST_F(BuiltInBank, hasThePropertiesTheScreensRelyOn) {
  int tops = 0;
  for (int n = 1; n <= 53; ++n) {
    const Question& q = bank[n];
    const auto gap = q.sentence.find('.');
    ASSERT_NE(gap, std::string::npos) << n;
    EXPECT_EQ(q.sentence.substr(gap, 6), "..... ") << "item " << n << ": one gap, then a blank";
    EXPECT_GE(q.sentence.size(), 12u);
    EXPECT_LE(q.sentence.size(), 40u);
    const std::string& answer = q.correctChoice == 1 ? q.choiceTop : q.choiceBottom;
    // The answer takes the place of the five dots, with one column added: item 1 has 19
    // characters, so with THEIR it needs 19 - 5 + 5 + 1 = 20 of the 40.
    EXPECT_LE(q.sentence.size() - 5 + answer.size() + 1, 40u) << "item " << n << " completes within a row";
    tops += q.correctChoice == 1;
  }
  EXPECT_EQ(tops, 22);
}

}  // namespace
