#pragma once

#include <string>
#include <string_view>

#include "frame/slots.h"

namespace frame {

inline constexpr int itemSlots = 100;
inline constexpr std::string_view endMarker = "EOF";

struct Question {
  std::string sentence;
  std::string choiceTop;
  std::string choiceBottom;
  int correctChoice = 0;  // 1 = top answer, 2 = bottom answer

  friend bool operator==(const Question&, const Question&) = default;
};

using QuestionBank = Slots<Question, itemSlots>;

// Copies the built-in items into an empty bank, up to the end marker.
void loadQuestionBank(QuestionBank& bank);

}  // namespace frame
