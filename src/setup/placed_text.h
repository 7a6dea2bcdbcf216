#pragma once

#include <string_view>

#include "frame/lesson.h"
#include "frame/print_at.h"

namespace setup {

// One line of a set-up screen: where it starts and what it says.
struct PlacedText {
  int row;
  int column;
  std::string_view text;
};

inline void printLine(frame::Lesson& lesson, const PlacedText& line) {
  frame::printAt(lesson, line.row, line.column, line.text);
}

}  // namespace setup
