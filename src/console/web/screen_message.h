#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/text_grid.h"

namespace console::web {

// What a page shows: the cells, the background colour and the line input's cursor.
struct ScreenPicture {
  std::array<unsigned char, gridRows * gridColumns> cells{};
  int background = 0;
  // 0 while the cursor is hidden; where a hidden cursor stands does not show.
  int cursorRow = 0;
  int cursorColumn = 0;

  unsigned char cell(int row, int column) const { return cells[static_cast<std::size_t>((row - 1) * gridColumns + column - 1)]; }
  std::string rowText(int row) const;
  friend bool operator==(const ScreenPicture&, const ScreenPicture&) = default;
};

ScreenPicture pictureOf(const TextGrid& grid, bool cursorShown);

// The binary messages to a page. Every message starts with its kind.
//
// screen: kind, flags, [background], [cursor row, cursor column], then either
//   all 1000 cells (flag wholeScreen) or runs of changed cells, each as row,
//   column, length and that many cells. Rows and columns count from 1.
// beep:   kind alone.
// wallScreens: the teacher's wall's changed tiles (serve/teacher/teacher_wall.h).
enum class MessageKind : std::uint8_t { screen = 1, beep = 2, wallScreens = 3 };

namespace screenFlags {
inline constexpr std::uint8_t wholeScreen = 1;
inline constexpr std::uint8_t background = 2;
inline constexpr std::uint8_t cursor = 4;
}  // namespace screenFlags

// Rows of the grid, row 1 at position 0.
using RowSet = std::bitset<gridRows>;

std::string wholeScreenMessage(const ScreenPicture& picture);
// Empty when nothing changed.
std::string changesMessage(const ScreenPicture& from, const ScreenPicture& to);
std::string beepMessage();
// The same messages written into `out`, whose room is reused; the changes are
// looked for only in `rows`, the others being known to be alike. False when
// nothing changed.
void writeWholeScreenMessage(std::string& out, const ScreenPicture& picture);
bool writeChangesMessage(std::string& out, const ScreenPicture& from, const ScreenPicture& to, const RowSet& rows);

// Applies a screen message to what a page shows; false, leaving it as it was,
// for a message that is not a well-formed screen message.
bool applyScreenMessage(std::string_view message, ScreenPicture& picture);

}  // namespace console::web
