/*
 * Edits a line by keeping text_ and echo_ in step: a typed character adds one entry to each, and
 * erasing takes the last from both before it blanks the cell where that character was echoed. Esc
 * erases one by one in the same way, and Enter leaves the text as it stands.
 */
#include "console/line_editor.h"

namespace console {

namespace {

bool isTypeable(unsigned char c) { return c >= 32 && c != 127; }

}  // namespace

bool LineEditor::feed(Keystroke key) {
  if (key == enterKey) {
    grid_.endLine();
    return true;
  }
  if (key == Keystroke::of(ascii::backspace) || key == Keystroke::extended(scan::left)) {
    eraseLast();
  } else if (key == Keystroke::of(ascii::escape)) {
    while (!text_.empty()) eraseLast();
  } else if (!key.isExtended() && isTypeable(key.character) && text_.size() < maxLength) {
    type(key.character);
  }
  return false;
}

void LineEditor::type(unsigned char c) {
  // Take a due wrap first, so that the cell recorded is where the echo lands.
  if (grid_.cursorColumn() > gridColumns) grid_.endLine();
  // Recorded before printing, since the print moves the cursor on.
  echo_.push_back({grid_.cursorRow(), grid_.cursorColumn(), grid_.scrollCount()});
  text_.push_back(static_cast<char>(c));
  grid_.print(std::string_view(reinterpret_cast<const char*>(&c), 1));
}

void LineEditor::eraseLast() {
  if (text_.empty()) return;
  const EchoCell cell = echo_.back();
  echo_.pop_back();
  text_.pop_back();
  // Rows that scrolled since the character was echoed have moved up; row 25 never scrolls.
  const auto moved = cell.row > scrollingRows ? 0 : static_cast<long long>(grid_.scrollCount() - cell.scrollsBefore);
  const long long row = cell.row - moved;
  // The cell has left the top of the screen, so only the text shrinks: a character echoed on row 2
  // is gone after two scrolls (2 - 2 = 0).
  if (row < 1) return;
  grid_.setCell(static_cast<int>(row), cell.column, blank);
  grid_.locate(static_cast<int>(row), cell.column);
}

std::string fieldValue(std::string_view line) {
  const auto start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  line.remove_prefix(start);
  if (line.front() == '"') {
    line.remove_prefix(1);
    // Commas inside the quotes belong to the value. Without a closing quote find gives npos and
    // the rest of the line is taken, as it is below without a comma.
    return std::string(line.substr(0, line.find('"')));
  }
  return std::string(line.substr(0, line.find(',')));
}

}  // namespace console
