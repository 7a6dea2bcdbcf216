#pragma once

#include <string_view>

#include "frame/lesson.h"

namespace frame {

// The screens' usual print: at a place, then an end of line.
inline void printAt(Lesson& lesson, int row, int column, std::string_view text) {
  lesson.console.locate(row, column);
  lesson.console.print(text);
  lesson.console.endLine();
}

}  // namespace frame
