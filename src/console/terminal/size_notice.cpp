/*
 * Words the size request from longest to shortest and takes the first that fits, cutting the
 * shortest when none does.
 */
#include "console/terminal/size_notice.h"

#include <array>

#include "console/text_grid.h"

namespace console {

std::string sizeNotice(int columns, int rows) {
  const std::string need = std::to_string(gridColumns) + " x " + std::to_string(gridRows);
  const std::string now = std::to_string(columns) + " x " + std::to_string(rows);
  const std::array<std::string, 4> wordings = {
      "Please enlarge the terminal to at least " + need + " (it is " + now + ").",
      "Enlarge the terminal to " + need + " (now " + now + ")",
      "Enlarge the terminal to " + need,
      "Enlarge to " + need,
  };
  // A negative width cast directly would become huge and let the longest wording through.
  const auto width = static_cast<std::size_t>(columns < 0 ? 0 : columns);
  for (const auto& wording : wordings) {
    if (wording.size() <= width) return wording;
  }
  // Width 10 leaves "Enlarge to".
  return wordings.back().substr(0, width);
}

}  // namespace console
