/*
 * Checks the text screen of 25 rows by 40 columns, both counted from 1, as programs print to it.
 * Text goes in through locate(), print() and endLine(), and the tests read back rows, the cursor
 * and the scroll count. A full row leaves the cursor at column 41, a wrap that is due but not yet
 * made. The last tests cover the agreement with the display: the grid calls back before it loses
 * unshown characters, and markShown() tells it that they have been seen.
 */
#include "console/text_grid.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using console::TextGrid;

struct PrintCase {
  const char* name;
  int row, column;
  std::vector<std::string> items;  // printed one after another, "\n" is an end of line
  int endRow, endColumn;
  int textRow, textColumn;  // where the checked text starts
  std::string text;
};

// Names the case in test listings by where it starts and ends, not by its bytes.
void PrintTo(const PrintCase& c, std::ostream* out) {
  *out << "from " << c.row << "," << c.column << " to " << c.endRow << "," << c.endColumn;
}

// Only an item that is exactly "\n" ends the line; a line feed inside longer text would go to
// print() unchanged.
void play(TextGrid& grid, const PrintCase& c) {
  grid.locate(c.row, c.column);
  for (const auto& item : c.items) {
    if (item == "\n") grid.endLine();
    else grid.print(item);
  }
}

class PrintRules : public ::testing::TestWithParam<PrintCase> {};

TEST_P(PrintRules, placesTextAndCursor) {
  const PrintCase& c = GetParam();
  TextGrid grid;
  play(grid, c);
  // rowText() gives the row as a string counted from 0, hence the column less one.
  EXPECT_EQ(grid.rowText(c.textRow).substr(c.textColumn - 1, c.text.size()), c.text);
  EXPECT_EQ(grid.cursorRow(), c.endRow);
  EXPECT_EQ(grid.cursorColumn(), c.endColumn);
}

const std::string forty(40, 'X');

// An item that does not fit the rest of the row moves down whole: THERE from column 37 would need
// column 41, so it starts row 15 and ends with the cursor at 6. An item longer than a row is split
// instead: of 41 characters the last lands on row 4, column 1. A due wrap and an end of line
// together advance one row, not two. The case names become part of the test names, so they must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintRules,
    ::testing::Values(
        PrintCase{"fitsInRest", 3, 10, {"HELLO"}, 3, 15, 3, 10, "HELLO"},
        PrintCase{"reachesColumn40", 16, 10, {std::string(31, 'N')}, 16, 41, 16, 40, "N"},
        PrintCase{"doesNotFitStartsNextRow", 14, 37, {"THERE"}, 15, 6, 15, 1, "THERE"},
        PrintCase{"longerThan40Wraps", 3, 1, {forty + "."}, 4, 2, 4, 1, "."},
        PrintCase{"exact40ThenEndLineAdvancesOnce", 13, 1, {forty, "\n"}, 14, 1, 13, 1, forty},
        PrintCase{"dueWrapThenItemTakesOneRow", 5, 1, {forty, "AB"}, 6, 3, 6, 1, "AB"},
        PrintCase{"emptyItemDoesNothing", 5, 40, {""}, 5, 40, 5, 40, " "},
        PrintCase{"row25EndLineScrollsToRow24", 25, 1, {"Z", "\n"}, 24, 1, 25, 1, "Z"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(Scrolling, endLineOnRow24ScrollsRows1To24AndKeepsRow25) {
  TextGrid grid;
  grid.locate(1, 1);
  grid.print("TOP");
  grid.locate(2, 1);
  grid.print("SECOND");
  // Row 25 is filled before the scroll, so a scroll that wrongly took it along would show BOTTOM
  // on row 24.
  grid.locate(25, 1);
  grid.print("BOTTOM");
  grid.locate(24, 1);
  grid.print("LAST");
  grid.endLine();
  EXPECT_EQ(grid.rowText(1).substr(0, 6), "SECOND");
  EXPECT_EQ(grid.rowText(23).substr(0, 4), "LAST");
  EXPECT_EQ(grid.rowText(24), std::string(40, ' '));
  EXPECT_EQ(grid.rowText(25).substr(0, 6), "BOTTOM");
  EXPECT_EQ(grid.cursorRow(), 24);
  EXPECT_EQ(grid.scrollCount(), 1u);
}

TEST(Scrolling, wrapAtRow24IsDeferredUntilMoreOutput) {
  TextGrid grid;
  grid.locate(1, 1);
  grid.print("TOP");
  grid.locate(24, 1);
  grid.print(forty);
  EXPECT_EQ(grid.scrollCount(), 0u) << "the scroll waits for more output";
  // Moving the cursor cancels the due wrap. Had it been carried out, TOP would have scrolled off
  // row 1 before the mark was printed beside it.
  grid.locate(1, 5);
  grid.print("!");
  EXPECT_EQ(grid.rowText(1).substr(0, 5), "TOP !");
  grid.locate(24, 40);
  grid.print("Y");
  // This is the output the wrap was waiting for: the screen scrolls first, taking Y to row 23, and
  // Z starts the new row 24.
  grid.print("Z");
  EXPECT_EQ(grid.scrollCount(), 1u);
  EXPECT_EQ(grid.rowText(23).back(), 'Y');
  EXPECT_EQ(grid.rowText(24)[0], 'Z');
}

TEST(Bell, beepsWithoutMovingTheCursor) {
  TextGrid grid;
  grid.locate(7, 3);
  // print() returns 1 for the single bell, so the caller learns of it although nothing appears in
  // the grid.
  EXPECT_EQ(grid.print("\a"), 1);
  EXPECT_EQ(grid.cursorColumn(), 3);
  EXPECT_EQ(grid.rowText(7), std::string(40, ' '));
}

TEST(Clear, blanksEveryRowAndHomesTheCursorKeepingTheBackground) {
  TextGrid grid;
  grid.setBackground(6);
  grid.locate(12, 12);
  grid.print("TEXT");
  grid.clear();
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(grid.rowText(r), std::string(40, ' '));
  EXPECT_EQ(grid.cursorRow(), 1);
  EXPECT_EQ(grid.cursorColumn(), 1);
  EXPECT_EQ(grid.background(), 6);
}

}  // namespace

namespace {

// The PC's screen showed every character as it was printed: the grid asks to be
// shown before a change would lose one the display has not shown yet.
TEST(UnshownLoss, theGridAsksToBeShownBeforeLosingACharacterNotShownYet) {
  struct Case {
    const char* name;
    std::function<void(TextGrid&)> change;
    int shows;
  };
  // The 7 stands in column 2 of row 2. Printing "12 " puts a 2 over it and so loses it, while
  // printing " 7 " again changes no cell and "NEXT" starts in column 4, beyond it.
  const Case cases[] = {
      {"overwritten", [](TextGrid& g) { g.locate(2, 1); g.print("12 "); }, 1},
      {"cleared", [](TextGrid& g) { g.clear(); }, 1},
      {"scrolled", [](TextGrid& g) { g.locate(24, 1); g.endLine(); }, 1},
      {"printed again as it is", [](TextGrid& g) { g.locate(2, 1); g.print(" 7 "); }, 0},
      {"printed beside it", [](TextGrid& g) { g.locate(2, 4); g.print("NEXT"); }, 0},
  };
  for (const auto& c : cases) {
    TextGrid grid;
    std::vector<std::string> shown;
    // Acts as a display would: it copies the row while the old text is still there, then marks the
    // grid as shown so that the change can go ahead without asking again.
    grid.onUnshownLoss([&] {
      shown.push_back(grid.rowText(2));
      grid.markShown();
    });
    grid.locate(2, 1);
    grid.print(" 7 ");
    c.change(grid);
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(c.shows)) << c.name;
    if (c.shows) {
      EXPECT_EQ(shown[0][1], '7') << c.name << ": shown before the change";
    }
  }
}

TEST(UnshownLoss, whatTheDisplayHasShownIsLostWithoutAsking) {
  TextGrid grid;
  int shows = 0;
  grid.onUnshownLoss([&] { ++shows; });
  // A lane step draws over the one before it, which was shown during its wait.
  for (int column = 1; column <= 3; ++column) {
    // Each step starts one column further right, so its leading blank wipes out the T of the step
    // before. Without markShown() that would count as a loss.
    grid.locate(14, column);
    grid.print(" THERE");
    grid.markShown();
  }
  grid.locate(24, 1);
  grid.endLine();
  grid.markShown();
  grid.clear();
  EXPECT_EQ(shows, 0);
}

}  // namespace
