#pragma once

#include <string_view>

#include "frame/lesson.h"

namespace setup {

// One line of a set-up screen: where it starts and what it says.
struct PlacedText {
  int row;
  int column;
  std::string_view text;
};

inline void printLine(frame::Lesson& lesson, const PlacedText& line) {
  lesson.console.locate(line.row, line.column);
  lesson.console.print(line.text);
  lesson.console.endLine();
}

}  // namespace setup
