// The picture kept up to date cell by cell, and its software scaling to the
// window: what changed is found exactly, and drawing only that gives the same
// pixels as drawing everything.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/picture/glyphs.h"
#include "console/picture/picture.h"
#include "console/picture/scaling.h"

namespace {

using namespace console;
using namespace console::picture;

// The two inputs of a rendering. Whether the cursor shows is not part of the grid, so it has to be
// kept beside it.
struct Screen {
  TextGrid grid;
  bool cursorShown = false;
};

// A seeded run of what the lesson does to the screen: single cells, texts that
// wrap and scroll, clears, a new background, the cursor shown and hidden.
class ScreenChanges {
 public:
  // The generator's state comes from the seed alone, so a failing step can be reached again by
  // running the test once more.
  explicit ScreenChanges(unsigned seed) : random_(seed) {}

  void next(Screen& screen) {
    // Half of the ten draws print a text; the other five cases get one draw each.
    switch (pick(0, 9)) {
      case 0: screen.grid.setBackground(pick(0, 15)); break;
      case 1: screen.grid.clear(); break;
      case 2: screen.cursorShown = !screen.cursorShown; break;
      case 3: screen.grid.endLine(); break;
      case 4: screen.grid.setCell(pick(1, gridRows), pick(1, gridColumns), static_cast<unsigned char>(pick(0, 255))); break;
      default: {
        screen.grid.locate(pick(1, gridRows), pick(1, gridColumns));
        // Up to 50 characters from an arbitrary cell: more than a row holds, so texts wrap, and
        // those near the bottom can scroll. Codes start at 32 to keep out control characters such
        // as the bell.
        std::string text(static_cast<std::size_t>(pick(1, 50)), ' ');
        for (char& c : text) c = static_cast<char>(pick(32, 255));
        screen.grid.print(text);
      }
    }
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  std::mt19937 random_;
};

// Renders everything into a fresh picture. This is the reference the incremental results are
// compared with, so it must not reuse an earlier picture.
Picture pictureOf(const Screen& screen) {
  Picture picture;
  renderGrid(screen.grid, screen.cursorShown, picture);
  return picture;
}

// Both ends of a span are included; a span of one cell has equal first and last columns.
bool inSpans(const std::vector<CellSpan>& spans, int row, int column) {
  for (const CellSpan& span : spans) {
    if (span.row == row && column >= span.firstColumn && column <= span.lastColumn) return true;
  }
  return false;
}

bool blockDiffers(const Picture& a, const Picture& b, int row, int column) {
  for (int y = (row - 1) * glyphPixels; y < row * glyphPixels; ++y) {
    for (int x = (column - 1) * glyphPixels; x < column * glyphPixels; ++x) {
      if (a.at(x, y) != b.at(x, y)) return true;
    }
  }
  return false;
}

// A change of the whole screen is expected as one full-width run per row, from top to bottom, and
// not as one block.
std::vector<CellSpan> allRows() {
  std::vector<CellSpan> spans;
  for (int row = 1; row <= gridRows; ++row) spans.push_back({row, 1, gridColumns});
  return spans;
}

TEST(LivePicture, reportsTheChangedCellsAsRunsAlongTheirRows) {
  struct Step {
    const char* what;
    void (*change)(Screen&);
    std::vector<CellSpan> changed;
  };
  // The steps build on each other, so moving one changes what the later ones expect. HELLO fills
  // columns 5 to 9 and leaves the cursor at 10, which is why showing the cursor touches just that
  // cell. In the wrapping step the cursor leaves 3,10, A fills 12,40, and BC with the cursor
  // behind it makes the run 1 to 3 in row 13. Setting a cell to the letter it already shows must
  // report nothing.
  const Step steps[] = {
      {"the first picture", [](Screen& s) { s.grid.setBackground(1); }, allRows()},
      {"a text", [](Screen& s) { s.grid.locate(3, 5), s.grid.print("HELLO"); }, {{3, 5, 9}}},
      {"the same letter again", [](Screen& s) { s.grid.setCell(3, 7, 'L'); }, {}},
      {"the cursor shown", [](Screen& s) { s.cursorShown = true; }, {{3, 10, 10}}},
      {"a text that wraps",
       [](Screen& s) { s.grid.locate(12, 40), s.grid.print("A"), s.grid.print("BC"); },
       {{3, 10, 10}, {12, 40, 40}, {13, 1, 3}}},
      {"the cursor after column 40 stays on 40",
       [](Screen& s) { s.grid.locate(20, 39), s.grid.print("XY"); }, {{13, 3, 3}, {20, 39, 40}}},
      {"the cursor hidden", [](Screen& s) { s.cursorShown = false; }, {{20, 40, 40}}},
      {"two cells apart in one row", [](Screen& s) { s.grid.setCell(7, 1, 'Q'), s.grid.setCell(7, 3, 'Q'); },
       {{7, 1, 1}, {7, 3, 3}}},
      {"a new background", [](Screen& s) { s.grid.setBackground(4); }, allRows()},
      {"nothing", [](Screen&) {}, {}},
  };
  Screen screen;
  // One object lives through all steps, because changes are measured against the picture it held
  // before.
  LivePicture live;
  for (const Step& step : steps) {
    step.change(screen);
    live.update(screen.grid, screen.cursorShown);
    // Asked before takeChanges, since taking the changes also clears them.
    EXPECT_EQ(live.hasChanges(), !step.changed.empty()) << step.what;
    EXPECT_EQ(live.takeChanges(), step.changed) << step.what;
    EXPECT_FALSE(live.hasChanges()) << step.what;
    EXPECT_EQ(live.picture().pixels, pictureOf(screen).pixels) << step.what;
  }
  // No update follows here: marking alone must make all cells due for drawing.
  live.markAllChanged();
  EXPECT_EQ(live.takeChanges(), allRows());
}

TEST(LivePicture, staysTheGridsPictureAndMissesNoChangedCellOverManyUpdates) {
  Screen screen;
  ScreenChanges changes(11);
  LivePicture live;
  Picture before;
  for (int step = 0; step < 300; ++step) {
    changes.next(screen);
    // Several changes may come between two frames.
    if (step % 3 == 0) changes.next(screen);
    live.update(screen.grid, screen.cursorShown);
    const Picture after = pictureOf(screen);
    ASSERT_EQ(live.picture().pixels, after.pixels) << "step " << step;
    const auto spans = live.takeChanges();
    // Checks one direction: a cell whose pixels differ must be in a span. Spans that cover too
    // much would pass here; the step table in the test before demands the exact runs.
    for (int row = 1; row <= gridRows; ++row) {
      for (int column = 1; column <= gridColumns; ++column) {
        if (blockDiffers(before, after, row, column)) {
          ASSERT_TRUE(inSpans(spans, row, column)) << "step " << step << ": " << row << "," << column;
        }
      }
    }
    before = after;
  }
}

struct Output {
  int width;
  int height;
};

// A whole desktop, a full screen, a window grown by hand, bars at the sides and at
// the top, and the smallest window.
const Output outputs[] = {{640, 480}, {1024, 768}, {700, 500}, {1920, 1080}, {800, 800}, {320, 240}};

// An output buffer with the canvas that draws into it. The canvas is made from the buffer's
// address, so pixels must stay declared first, and a copied frame would still draw into the
// original's buffer. The filler value is not opaque black, so a bar pixel that was never painted
// is noticed.
struct Frame {
  explicit Frame(const Output& size)
      : pixels(static_cast<std::size_t>(size.width * size.height), 0x12345678),
        canvas{pixels.data(), size.width, size.width, size.height} {}

  std::vector<std::uint32_t> pixels;
  Canvas canvas;
};

TEST(PictureScaler, fillsTheLetterboxWithThePictureAndLeavesTheBarsBlack) {
  Screen screen;
  ScreenChanges changes(5);
  for (int step = 0; step < 30; ++step) changes.next(screen);
  // A blue background makes picture pixels that spill into the black bars visible.
  screen.grid.setBackground(1);
  const Picture picture = pictureOf(screen);
  for (const Output& size : outputs) {
    const PictureScaler scaler(size.width, size.height);
    const PictureRect area = scaler.area();
    ASSERT_EQ(area, letterbox(size.width, size.height));
    Frame frame(size);
    scaler.paintAll(picture, frame.canvas);
    const auto at = [&](int x, int y) { return frame.pixels[static_cast<std::size_t>(y * size.width + x)]; };
    int wrongBars = 0;
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        const bool inArea = x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
        // Black has to be opaque as well; filler left in place counts as wrong.
        wrongBars += !inArea && at(x, y) != opaque;
      }
    }
    EXPECT_EQ(wrongBars, 0) << size.width << "x" << size.height;
    // From twice the picture's size on, each picture pixel shows unmixed in the middle of its block.
    if (area.width < 2 * pictureWidth || area.height < 2 * pictureHeight) continue;
    // Sizes with less than two output pixels per picture pixel were skipped above, because there a
    // pixel may have no unmixed middle. Of the listed outputs this leaves out 320 x 240.
    int wrongMiddles = 0;
    for (int y = 0; y < pictureHeight; ++y) {
      for (int x = 0; x < pictureWidth; ++x) {
        // The middle of pixel x lies at (2x + 1) / 640 of the area's width. In an area 640 wide, x
        // = 0 gives column 1 and x = 1 gives column 3, each within its own block of two.
        const int sx = area.x + (2 * x + 1) * area.width / (2 * pictureWidth);
        const int sy = area.y + (2 * y + 1) * area.height / (2 * pictureHeight);
        wrongMiddles += at(sx, sy) != picture.at(x, y);
      }
    }
    EXPECT_EQ(wrongMiddles, 0) << size.width << "x" << size.height;
  }
}

TEST(PictureScaler, drawingOnlyTheChangedCellsGivesTheSamePixelsAsDrawingEverything) {
  for (const Output& size : outputs) {
    const PictureScaler scaler(size.width, size.height);
    Screen screen;
    // Seeding with the width gives each output size a run of its own.
    ScreenChanges changes(static_cast<unsigned>(size.width));
    LivePicture live;
    live.update(screen.grid, screen.cursorShown);
    // The first update marks everything changed. That is dropped here because paintAll draws the
    // whole picture anyway, and the loop should see only later changes.
    live.takeChanges();
    Frame shown(size);
    scaler.paintAll(live.picture(), shown.canvas);
    for (int step = 0; step < 12; ++step) {
      changes.next(screen);
      live.update(screen.grid, screen.cursorShown);
      // The output area of a run must include the edge pixels blended with neighbouring cells;
      // otherwise a mix with the old colour would remain there.
      for (const CellSpan& cells : live.takeChanges()) scaler.paint(live.picture(), scaler.outputOf(cells), shown.canvas);
      // Drawn from nothing at each step, while shown carries on from step to step, so a pixel
      // missed once stays wrong and is caught.
      Frame whole(size);
      scaler.paintAll(live.picture(), whole.canvas);
      ASSERT_EQ(shown.pixels, whole.pixels) << size.width << "x" << size.height << ", step " << step;
    }
  }
}

TEST(PictureScaler, aCellsEdgesAreBlendedWithItsNeighboursOnlyWhereTheScaleIsNotWhole) {
  // A white cell on blue: at 640 x 480 its 16 columns are whole pixels, its
  // 19.2 rows are not, so only rows mix the two colours.
  TextGrid grid;
  grid.setBackground(1);
  // Code 0xDB is the full block, so every pixel of the cell is white.
  grid.setCell(10, 10, 0xDB);
  Picture picture;
  renderGrid(grid, false, picture);
  const Output size{640, 480};
  const PictureScaler scaler(size.width, size.height);
  Frame frame(size);
  scaler.paintAll(picture, frame.canvas);
  // Columns 144 to 159 fall on whole pixels. The rows run from 9 * 19.2 = 172.8 to 192, so the top
  // edge cuts through an output row.
  const PictureRect cell = scaler.outputOf({10, 10, 10});
  const std::uint32_t white = opaque | textColour;
  const std::uint32_t blue = opaque | paletteColour(1);
  int mixedColumns = 0;
  int mixedRows = 0;
  for (int y = cell.y; y < cell.y + cell.height; ++y) {
    for (int x = cell.x; x < cell.x + cell.width; ++x) {
      const std::uint32_t pixel = frame.pixels[static_cast<std::size_t>(y * size.width + x)];
      if (pixel == white || pixel == blue) continue;
      // Each mixed row is counted once, where it crosses the cell's middle column, and each mixed
      // column where it crosses the middle row.
      mixedRows += x == cell.x + cell.width / 2;
      mixedColumns += y == cell.y + cell.height / 2;
      // Between the two: no red, green as low as blue's, blue between AA and FF.
      EXPECT_EQ(pixel >> 16 & 0xFF, pixel >> 8 & 0xFF) << std::hex << pixel;
      EXPECT_GE(pixel & 0xFF, 0xAAu) << std::hex << pixel;
    }
  }
  EXPECT_EQ(mixedColumns, 0);
  EXPECT_GE(mixedRows, 1);
  EXPECT_LE(mixedRows, 2);
}

}  // namespace
