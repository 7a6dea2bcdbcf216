#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace console {

inline constexpr int gridRows = 25;
inline constexpr int gridColumns = 40;
// Rows 1 to 24 scroll; row 25 stays where it is.
inline constexpr int scrollingRows = 24;
inline constexpr unsigned char blank = ' ';

// The 25 x 40 text screen: one byte of code page 437 per cell, white text on
// one background colour for the whole screen, and the print cursor. Pure model:
// positions are 1-based, and the cursor column is 41 while a wrap is due.
// The PC's screen showed every character as it was printed; the grid tells its
// display when a change would lose one it has not shown yet.
class TextGrid {
 public:
  TextGrid();

  void clear();
  void setBackground(int colour) { background_ = colour; ++version_; }
  // The caller has checked the position lies on the grid.
  void locate(int row, int column);

  // Prints one item by the print rules; returns how many bell characters it held.
  int print(std::string_view item);
  void endLine();

  unsigned char cell(int row, int column) const { return cells_[row - 1][column - 1]; }
  const std::array<unsigned char, gridColumns>& rowCells(int row) const { return cells_[row - 1]; }
  void setCell(int row, int column, unsigned char c);
  std::string rowText(int row) const;
  int background() const { return background_; }
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }
  // Raised by every change, so that a display can tell whether to redraw.
  std::uint64_t version() const { return version_; }
  // The version at which a row's cells last changed: a display that showed
  // version V redraws only the rows whose version is above V.
  std::uint64_t rowVersion(int row) const { return rowVersions_[row - 1]; }
  // Raised by every scroll, so that a line input can follow its echo.
  std::uint64_t scrollCount() const { return scrolls_; }

  // Run before an overwrite, a clear or a scroll would lose a character printed
  // since the grid was last shown, so that it can be shown first.
  void onUnshownLoss(std::function<void()> show) { showBeforeLoss_ = std::move(show); }
  // The display shows the grid as it is now.
  void markShown();

 private:
  void nextRow();
  void scrollUp();
  void showBeforeLoss();

  std::array<std::array<unsigned char, gridColumns>, gridRows> cells_{};
  int background_ = 0;
  int row_ = 1;
  int column_ = 1;
  std::uint64_t version_ = 0;
  std::array<std::uint64_t, gridRows> rowVersions_{};
  std::uint64_t scrolls_ = 0;
  std::array<std::bitset<gridColumns>, gridRows> unshown_{};
  bool anyUnshown_ = false;
  std::function<void()> showBeforeLoss_;
};

}  // namespace console
