/*
 * Holds the text cells and cursor, with version numbers that rise on each write so a display can
 * tell when to redraw. Text goes from print() through setCell(), and nextRow() scrolls once the
 * last scrolling row is used. Cells changed since markShown() are flagged, and a callback runs
 * before flagged content is overwritten, scrolled or cleared.
 */
#include "console/text_grid.h"

#include <algorithm>

#include "console/keystroke.h"

namespace console {

TextGrid::TextGrid() { clear(); }

void TextGrid::clear() {
  if (anyUnshown_) showBeforeLoss();
  markShown();
  for (auto& row : cells_) row.fill(blank);
  row_ = 1;
  column_ = 1;
  ++version_;
  rowVersions_.fill(version_);
}

void TextGrid::locate(int row, int column) {
  row_ = row;
  column_ = column;
}

int TextGrid::print(std::string_view item) {
  // Bell bytes count here though they fill no cell. From column 36, five bytes fit (36 + 5 - 1 =
  // 40) and six start a new row.
  const auto length = static_cast<int>(item.size());
  // An item that fits in a row but not in the rest of this one starts a new row.
  if (length > 0 && length <= gridColumns && column_ + length - 1 > gridColumns) endLine();
  int bells = 0;
  for (char c : item) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == ascii::bell) {
      ++bells;
      continue;
    }
    // The wrap after column 40 waits for the next character.
    if (column_ > gridColumns) nextRow();
    setCell(row_, column_, byte);
    ++column_;
  }
  return bells;
}

void TextGrid::endLine() { nextRow(); }

void TextGrid::setCell(int row, int column, unsigned char c) {
  unsigned char& cell = cells_[row - 1][column - 1];
  const bool changed = cell != c;
  if (changed) {
    // Must run before the cell is assigned, while the old character is still there to show.
    if (unshown_[row - 1][column - 1]) showBeforeLoss();
    unshown_[row - 1][column - 1] = true;
    anyUnshown_ = true;
  }
  cell = c;
  ++version_;
  if (changed) rowVersions_[row - 1] = version_;
}

void TextGrid::markShown() {
  for (auto& row : unshown_) row.reset();
  anyUnshown_ = false;
}

void TextGrid::showBeforeLoss() {
  if (showBeforeLoss_) showBeforeLoss_();
}

std::string TextGrid::rowText(int row) const {
  const auto& cells = cells_[row - 1];
  return std::string(cells.begin(), cells.end());
}

void TextGrid::nextRow() {
  column_ = 1;
  // A cursor located below the scrolling rows also scrolls them, then returns to their last row.
  if (row_ >= scrollingRows) {
    scrollUp();
    row_ = scrollingRows;
  } else {
    ++row_;
  }
}

void TextGrid::scrollUp() {
  if (anyUnshown_) showBeforeLoss();
  std::copy(cells_.begin() + 1, cells_.begin() + scrollingRows, cells_.begin());
  cells_[scrollingRows - 1].fill(blank);
  // The flags move with their rows, or they would mark the wrong cells.
  std::copy(unshown_.begin() + 1, unshown_.begin() + scrollingRows, unshown_.begin());
  unshown_[scrollingRows - 1].reset();
  ++scrolls_;
  ++version_;
  std::fill(rowVersions_.begin(), rowVersions_.begin() + scrollingRows, version_);
}

}  // namespace console
