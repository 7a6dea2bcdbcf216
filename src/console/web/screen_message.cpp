/*
 * Turns screen pictures into the binary messages a page receives, and applies such messages to a
 * picture. A grid is first copied into a picture. From there it is sent either whole or as the
 * difference between two pictures, found row by row and written as runs of cells. Both forms share
 * one header writer, and applying a message reads the fields back in the same order, so the two
 * sides must change together. Nothing is kept between calls: the caller holds the picture a page
 * was last sent and passes it in.
 */
#include "console/web/screen_message.h"

#include <algorithm>

namespace console::web {

namespace {

constexpr std::size_t cellCount = gridRows * gridColumns;
// A run header costs three bytes, so unchanged cells shorter than that are sent inside the run.
constexpr int joinableGap = 3;

void putByte(std::string& out, int value) { out.push_back(static_cast<char>(static_cast<unsigned char>(value))); }

// The optional fields follow in a fixed order, background before cursor, and only the flags tell a
// reader which are there. Each is a single byte.
void putHeader(std::string& out, std::uint8_t flags, const ScreenPicture& picture) {
  putByte(out, static_cast<int>(MessageKind::screen));
  putByte(out, flags);
  if (flags & screenFlags::background) putByte(out, picture.background);
  if (flags & screenFlags::cursor) {
    putByte(out, picture.cursorRow);
    putByte(out, picture.cursorColumn);
  }
}

// Changed cells of one row as runs, joined across short unchanged stretches.
void putRowRuns(std::string& out, const ScreenPicture& from, const ScreenPicture& to, int row) {
  const auto offset = static_cast<std::size_t>((row - 1) * gridColumns);
  const unsigned char* const was = from.cells.data() + offset;
  const unsigned char* const now = to.cells.data() + offset;
  // Columns count from 0 here.
  const auto firstChangeFrom = [was, now](int column) {
    // Gives gridColumns when the rest of the row is alike, which ends the loop below.
    return static_cast<int>(std::mismatch(was + column, was + gridColumns, now + column).first - was);
  };
  int column = firstChangeFrom(0);
  while (column < gridColumns) {
    int end = column + 1;  // one past the last changed cell of the run
    // The gap is measured from the last changed cell found, so a run keeps growing. With changes
    // at 4 and 8, end is 5 and 8 - 5 = 3 still joins them into one run of five cells; a change at
    // 9 instead would start a second run.
    for (int next = end; next < gridColumns && next - end <= joinableGap; ++next) {
      if (was[next] != now[next]) end = next + 1;
    }
    putByte(out, row);
    putByte(out, column + 1);
    putByte(out, end - column);
    out.append(reinterpret_cast<const char*>(now + column), static_cast<std::size_t>(end - column));
    column = firstChangeFrom(end);
  }
}

// Reads a message from front to back. The position moves only by what was really there, so it
// never passes the end; a span cut short by the end comes back shorter, and callers must compare
// its size.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool take(int& value) {
    if (at_ >= bytes_.size()) return false;
    value = static_cast<unsigned char>(bytes_[at_++]);
    return true;
  }
  bool done() const { return at_ == bytes_.size(); }
  std::string_view takeSpan(std::size_t length) {
    const std::string_view span = bytes_.substr(at_, length);
    at_ += span.size();
    return span;
  }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// A hidden cursor is 0, 0; a zero in only one of the two is refused.
bool validCursor(int row, int column) {
  return (row == 0 && column == 0) || (row >= 1 && row <= gridRows && column >= 1 && column <= gridColumns);
}

// Runs are copied in as they are read, so a false return may leave earlier ones applied: the
// caller must pass a picture it can throw away. No runs at all is valid.
bool applyRuns(Reader& in, ScreenPicture& picture) {
  while (!in.done()) {
    int row = 0, column = 0, length = 0;
    if (!in.take(row) || !in.take(column) || !in.take(length)) return false;
    // A run may not spill into the next row: from column 38 a length of 3 ends on 40 and passes, a
    // length of 4 is refused.
    if (row < 1 || row > gridRows || column < 1 || length < 1 || column + length - 1 > gridColumns) return false;
    const std::string_view cells = in.takeSpan(static_cast<std::size_t>(length));
    if (cells.size() != static_cast<std::size_t>(length)) return false;
    std::copy(cells.begin(), cells.end(), picture.cells.begin() + (row - 1) * gridColumns + column - 1);
  }
  return true;
}

}  // namespace

std::string ScreenPicture::rowText(int row) const {
  const auto first = cells.begin() + (row - 1) * gridColumns;
  return std::string(first, first + gridColumns);
}

ScreenPicture pictureOf(const TextGrid& grid, bool cursorShown) {
  ScreenPicture picture;
  for (int row = 1; row <= gridRows; ++row) {
    for (int column = 1; column <= gridColumns; ++column)
      picture.cells[static_cast<std::size_t>((row - 1) * gridColumns + column - 1)] = grid.cell(row, column);
  }
  picture.background = grid.background();
  // Otherwise the position stays 0, 0, so moves of a hidden cursor make no difference between
  // pictures.
  if (cursorShown) {
    // While a wrap is due the cursor stands after column 40; it is shown on 40.
    picture.cursorRow = grid.cursorRow();
    picture.cursorColumn = std::min(grid.cursorColumn(), gridColumns);
  }
  return picture;
}

std::string wholeScreenMessage(const ScreenPicture& picture) {
  std::string out;
  writeWholeScreenMessage(out, picture);
  return out;
}

void writeWholeScreenMessage(std::string& out, const ScreenPicture& picture) {
  out.clear();
  // Five bytes go before the cells: kind, flags, background, cursor row and cursor column.
  out.reserve(5 + cellCount);
  putHeader(out, screenFlags::wholeScreen | screenFlags::background | screenFlags::cursor, picture);
  out.append(picture.cells.begin(), picture.cells.end());
}

std::string changesMessage(const ScreenPicture& from, const ScreenPicture& to) {
  std::string out;
  writeChangesMessage(out, from, to, RowSet().set());
  return out;
}

bool writeChangesMessage(std::string& out, const ScreenPicture& from, const ScreenPicture& to, const RowSet& rows) {
  out.clear();
  std::uint8_t flags = 0;
  if (from.background != to.background) flags |= screenFlags::background;
  if (from.cursorRow != to.cursorRow || from.cursorColumn != to.cursorColumn) flags |= screenFlags::cursor;
  putHeader(out, flags, to);
  const std::size_t header = out.size();
  for (int row = 1; row <= gridRows; ++row) {
    if (rows[static_cast<std::size_t>(row - 1)]) putRowRuns(out, from, to, row);
  }
  // The header is written before it is known whether any row differs, so it is taken back here.
  // Changed cells alone still go out, under a header with no flags set.
  if (flags == 0 && out.size() == header) {
    out.clear();
    return false;
  }
  return true;
}

std::string beepMessage() { return std::string(1, static_cast<char>(MessageKind::beep)); }

bool applyScreenMessage(std::string_view message, ScreenPicture& picture) {
  Reader in(message);
  int kind = 0, flags = 0;
  if (!in.take(kind) || kind != static_cast<int>(MessageKind::screen) || !in.take(flags)) return false;
  if (flags & ~(screenFlags::wholeScreen | screenFlags::background | screenFlags::cursor)) return false;
  // All work is done on a copy, taken over only once the entire message has proved well-formed.
  ScreenPicture next = picture;
  if (flags & screenFlags::background) {
    if (!in.take(next.background) || next.background > 15) return false;
  }
  if (flags & screenFlags::cursor) {
    if (!in.take(next.cursorRow) || !in.take(next.cursorColumn)) return false;
    if (!validCursor(next.cursorRow, next.cursorColumn)) return false;
  }
  if (flags & screenFlags::wholeScreen) {
    const std::string_view cells = in.takeSpan(cellCount);
    // A whole screen must end the message exactly: missing cells and trailing bytes are both
    // refused.
    if (cells.size() != cellCount || !in.done()) return false;
    std::copy(cells.begin(), cells.end(), next.cells.begin());
  } else if (!applyRuns(in, next)) {
    return false;
  }
  picture = next;
  return true;
}

}  // namespace console::web
