/*
 * Checks how a text grid becomes pixels and how the picture is fitted to a window. The drawing
 * tests set up a TextGrid, render it and read cells back as glyph bits through blockAt, so they
 * compare shapes with the font instead of stored images. The scaling tests are tables of sizes
 * with the expected factor, area or enlargement. Rows and columns of the grid count from 1, pixels
 * from 0.
 */
#include "console/picture/picture.h"

#include <gtest/gtest.h>

#include "console/picture/glyphs.h"
#include "console/picture/scaling.h"

namespace {

using namespace console;
using namespace console::picture;

// A lit pixel as it stands in the picture, which is what blockAt looks for.
constexpr std::uint32_t white = opaque | textColour;

std::uint32_t onScreen(int colour) { return opaque | paletteColour(colour); }

// The 8 x 8 block of a cell, as the glyph bits it shows.
Glyph blockAt(const Picture& picture, int row, int column) {
  // Cell (7, 3) starts at x = 16, y = 48. The highest bit is the leftmost pixel, so x = 2 sets
  // 0x80 >> 2 = 0x20; a pixel that is not white stays 0.
  Glyph seen{};
  for (int y = 0; y < glyphPixels; ++y) {
    for (int x = 0; x < glyphPixels; ++x) {
      if (picture.at((column - 1) * 8 + x, (row - 1) * 8 + y) == white)
        seen[y] = static_cast<std::uint8_t>(seen[y] | 0x80 >> x);
    }
  }
  return seen;
}

int litPixels(const Glyph& glyph) {
  int lit = 0;
  for (int y = 0; y < glyphPixels; ++y) {
    for (int x = 0; x < glyphPixels; ++x) lit += pixelSet(glyph, x, y);
  }
  return lit;
}

TEST(Palette, standardSixteenColours) {
  const std::pair<int, std::uint32_t> cases[] = {
      {0, 0x000000}, {1, 0x0000AA}, {3, 0x00AAAA}, {6, 0xAA5500},  {7, 0xAAAAAA},
      {8, 0x555555}, {9, 0x5555FF}, {14, 0xFFFF55}, {15, 0xFFFFFF},
  };
  for (auto [colour, rgb] : cases) EXPECT_EQ(paletteColour(colour), rgb) << colour;
}

TEST(RenderGrid, backgroundColourFillsTheWholeScreen) {
  // The grid holds no text, so every pixel must show the background.
  for (int colour : {1, 6, 0}) {
    TextGrid grid;
    grid.setBackground(colour);
    Picture picture;
    renderGrid(grid, false, picture);
    for (std::uint32_t pixel : picture.pixels) ASSERT_EQ(pixel, onScreen(colour)) << colour;
  }
}

TEST(RenderGrid, aCellsGlyphLandsInItsOwnBlockAndNowhereElse) {
  const GlyphFont& font = cp437Font();
  // The first and last cells catch a slip by one row or column at the edges, where (24, 1) and
  // (10, 17) tell rows from columns.
  for (auto [row, column] : {std::pair{1, 1}, {10, 17}, {25, 40}, {24, 1}}) {
    TextGrid grid;
    grid.setBackground(1);
    grid.setCell(row, column, 'A');
    Picture picture;
    renderGrid(grid, false, picture);
    EXPECT_EQ(blockAt(picture, row, column), font['A']) << row << "," << column;
    int litElsewhere = 0;
    for (int y = 0; y < pictureHeight; ++y) {
      for (int x = 0; x < pictureWidth; ++x) {
        const bool inBlock = x / 8 == column - 1 && y / 8 == row - 1;
        if (!inBlock && picture.at(x, y) != onScreen(1)) ++litElsewhere;
      }
    }
    EXPECT_EQ(litElsewhere, 0) << row << "," << column;
  }
}

TEST(RenderGrid, crossingLinesJoinTheirNeighboursAndTheFullStopIsASmallLowDot) {
  TextGrid grid;
  // One crossing has a neighbour on its right and one below, so both joins can be followed.
  grid.setCell(5, 5, 0xC5);
  grid.setCell(5, 6, 0xC5);
  grid.setCell(6, 5, 0xC5);
  grid.setCell(5, 20, '.');
  Picture picture;
  renderGrid(grid, false, picture);

  const Glyph cross = blockAt(picture, 5, 5);
  int fullRow = -1;
  for (int y = 0; y < 8; ++y) {
    if (cross[y] == 0xFF) fullRow = y;
  }
  ASSERT_GE(fullRow, 0) << "the horizontal line spans the cell";
  // x runs from 32 to 47, through cells (5, 5) and (5, 6), so a gap at their border would show.
  for (int x = 4 * 8; x < 6 * 8; ++x) EXPECT_EQ(picture.at(x, 4 * 8 + fullRow), white) << "joins to the right";
  int fullColumn = -1;
  for (int x = 0; x < 8; ++x) {
    bool whole = true;
    for (int y = 0; y < 8; ++y) whole = whole && pixelSet(cross, x, y);
    if (whole) fullColumn = x;
  }
  ASSERT_GE(fullColumn, 0) << "the vertical line spans the cell";
  for (int y = 4 * 8; y < 6 * 8; ++y) EXPECT_EQ(picture.at(4 * 8 + fullColumn, y), white) << "joins below";

  const Glyph dot = blockAt(picture, 5, 20);
  EXPECT_GE(litPixels(dot), 1);
  EXPECT_LE(litPixels(dot), 6);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      if (!pixelSet(dot, x, y)) continue;
      EXPECT_GE(y, 4) << "the dot sits in the lower half";
      EXPECT_LE(y, 6) << "and clear of the row below";
      EXPECT_TRUE(x >= 2 && x <= 5) << "near the middle of the cell";
    }
  }
}

TEST(RenderGrid, cursorIsAnUnderlineAndStaysOnColumnFortyWhileAWrapIsDue) {
  TextGrid grid;
  grid.locate(7, 3);
  Picture picture;
  renderGrid(grid, true, picture);
  // Only the lowest of the eight pixel rows is lit. Rendering into the same picture without the
  // cursor must then wipe it out again.
  EXPECT_EQ(blockAt(picture, 7, 3), (Glyph{0, 0, 0, 0, 0, 0, 0, 0xFF}));
  renderGrid(grid, false, picture);
  EXPECT_EQ(blockAt(picture, 7, 3), Glyph{});

  grid.locate(7, 38);
  // The three letters fill columns 38 to 40 and leave the cursor at 41, a column that has no cell;
  // it is drawn under column 40 instead. Only the lowest row is compared, as the C fills others of
  // that block.
  grid.print("ABC");
  ASSERT_EQ(grid.cursorColumn(), 41);
  renderGrid(grid, true, picture);
  EXPECT_EQ(blockAt(picture, 7, 40)[7], 0xFF);
}

TEST(GlyphFont, everyCodeButTheBlanksDrawsAndTheFontsGapsAreOurDrawings) {
  const GlyphFont& font = cp437Font();
  for (int code = 0; code < 256; ++code) {
    const bool blankCode = code == 0 || code == ' ' || code == 255;
    EXPECT_EQ(litPixels(font[static_cast<std::size_t>(code)]) == 0, blankCode) << code;
  }
  // Pointers, Ü, peseta, reversed not, infinity, intersection, identical to.
  for (int code : {0x10, 0x11, 0x9A, 0x9E, 0xA9, 0xEC, 0xEF, 0xF0}) {
    // drawnGlyph has a drawing for each of these codes, and the finished font must hold that same
    // drawing.
    const auto drawn = drawnGlyph(static_cast<unsigned char>(code));
    ASSERT_TRUE(drawn) << code;
    EXPECT_EQ(font[static_cast<std::size_t>(code)], *drawn) << code;
  }
  EXPECT_NE(font['A'], font['a']);
  EXPECT_NE(font[0x10], font[0x11]);
  // Ü stands as tall as U beside the other capitals, its dots above, and unlike ü.
  const Glyph& capitalU = font[0x9A];
  for (int row = 1; row < 6; ++row) EXPECT_EQ(capitalU[row], font['U'][row]) << row;
  EXPECT_NE(capitalU[0], 0);
  // The top row shares no lit column with the row of U below it, so no dot touches an arm from
  // straight above.
  EXPECT_EQ(capitalU[0] & font['U'][1], 0) << "the dots stand apart from the arms";
  EXPECT_NE(capitalU, font[0x81]);
}

TEST(Scaling, windowScaleIsTheLargestWholeFactorThatFitsTheDesktop) {
  struct Case {
    int width, height, scale;
  };
  // The expected factors count 320 x 240 for each step and leave some height free: factor 3 needs
  // 720, which 768 grants and 741 does not. For the same reason 640 x 480 stays at 1. The factor
  // never falls below 1, even for a desktop of size 0.
  const Case cases[] = {
      {1920, 1080, 4}, {1366, 768, 3}, {1024, 768, 3}, {1366, 741, 2}, {1280, 1024, 4},
      {2560, 1440, 5}, {800, 600, 2},  {640, 480, 1},  {300, 200, 1},  {0, 0, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(windowScale(c.width, c.height), c.scale) << c.width << "x" << c.height;
}

TEST(Scaling, letterboxKeepsFourToThreeCentredInTheOutput) {
  struct Case {
    int width, height;
    PictureRect area;
  };
  // For 1920 x 1080 the height decides: 1080 * 4 / 3 = 1440 wide, and half of the 480 left over is
  // the 240 on the left. An odd spare pixel, as in 1281, rounds down to a margin of 0.
  const Case cases[] = {
      {640, 480, {0, 0, 640, 480}},     {1920, 1080, {240, 0, 1440, 1080}},
      {800, 800, {0, 100, 800, 600}},   {1281, 960, {0, 0, 1280, 960}},
      {330, 240, {5, 0, 320, 240}},     {0, 0, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(letterbox(c.width, c.height), c.area) << c.width << "x" << c.height;
}

TEST(Scaling, prescaleIsTheSmallestWholeEnlargementCoveringTheArea) {
  // Each direction is rounded up by itself from the 320 x 200 picture: 1440 / 320 = 4.5 gives 5,
  // and 1080 / 200 = 5.4 gives 6. An empty area still gets 1 by 1.
  const std::pair<PictureRect, Prescale> cases[] = {
      {{0, 0, 640, 480}, {2, 3}},   {{0, 0, 960, 720}, {3, 4}},
      {{240, 0, 1440, 1080}, {5, 6}}, {{0, 0, 1600, 1200}, {5, 6}},
      {{0, 0, 320, 240}, {1, 2}},   {{}, {1, 1}},
  };
  for (const auto& [area, prescale] : cases) EXPECT_EQ(prescaleFor(area), prescale) << area.width;
}

}  // namespace
