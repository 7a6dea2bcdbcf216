#include <gtest/gtest.h>

#include <functional>

#include "console/web/journal_record_sink.h"

namespace {

using console::TextGrid;
using console::web::screenChecksum;
using console::web::ScreenChecksums;

// The checksum journals hold, worked out the long way: FNV-1a over the 1 000 cells, then the background.
std::uint32_t storedChecksum(const TextGrid& grid) {
  std::uint32_t hash = 2166136261u;
  const auto add = [&hash](unsigned char byte) { hash = (hash ^ byte) * 16777619u; };
  for (int row = 1; row <= console::gridRows; ++row) {
    for (int column = 1; column <= console::gridColumns; ++column) add(grid.cell(row, column));
  }
  add(static_cast<unsigned char>(grid.background()));
  return hash;
}

TEST(ScreenChecksum, ofABlankScreenIsTheOneJournalsHold) {
  const TextGrid grid;
  EXPECT_EQ(screenChecksum(grid), 3009481727u);
}

struct Edit {
  const char* what;
  std::function<void(TextGrid&)> apply;
};

// One screen after another, each changed where a lesson changes it: the memo's checksum is the whole one every time.
TEST(ScreenChecksum, followsEveryChangeOfTheScreen) {
  const Edit edits[] = {
      {"a row at the top", [](TextGrid& g) { g.setCell(1, 1, 'A'); }},
      {"the last row", [](TextGrid& g) { g.setCell(25, 40, 'Z'); }},
      {"a lane in the middle", [](TextGrid& g) { g.locate(12, 3); g.print(" THERE"); }},
      {"the lane moved one column", [](TextGrid& g) { g.locate(12, 3); g.print("  THERE"); }},
      {"the lane back as it was", [](TextGrid& g) { g.locate(12, 3); g.print(" THERE "); }},
      {"nothing", [](TextGrid&) {}},
      {"the background alone", [](TextGrid& g) { g.setBackground(4); }},
      {"two rows far apart", [](TextGrid& g) { g.setCell(2, 5, 'x'); g.setCell(24, 5, 'y'); }},
      {"a scroll", [](TextGrid& g) { g.locate(24, 1); g.print("LINE"); g.endLine(); g.endLine(); }},
      {"a cleared screen", [](TextGrid& g) { g.clear(); }},
      {"a row changed and changed back", [](TextGrid& g) { g.setCell(7, 7, 'q'); g.setCell(7, 7, ' '); }},
  };
  TextGrid grid;
  ScreenChecksums checksums;
  EXPECT_EQ(checksums.of(grid), storedChecksum(grid));
  for (const Edit& edit : edits) {
    edit.apply(grid);
    EXPECT_EQ(checksums.of(grid), storedChecksum(grid)) << edit.what;
    EXPECT_EQ(screenChecksum(grid), storedChecksum(grid)) << edit.what;
  }
}

// A lesson that shows one grid and then another (a new run, another screen's) gets each one's own checksum.
TEST(ScreenChecksum, takesEachGridAsItIs) {
  TextGrid first;
  TextGrid second;
  first.setCell(20, 1, 'F');
  second.setCell(3, 1, 'S');
  ScreenChecksums checksums;
  for (int turn = 0; turn < 3; ++turn) {
    EXPECT_EQ(checksums.of(first), storedChecksum(first));
    EXPECT_EQ(checksums.of(second), storedChecksum(second));
    first.setCell(21, 2 + turn, 'f');
  }
}

}  // namespace
