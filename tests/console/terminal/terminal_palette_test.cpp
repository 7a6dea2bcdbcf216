/*
 * Checks two pure functions for colour, colourDepth() and cellColours(), and the wording of
 * sizeNotice(). The depth found from the terminal's colours and pairs decides how a PC colour
 * number is translated.
 */
#include <gtest/gtest.h>

#include "console/terminal/size_notice.h"
#include "console/terminal/terminal_palette.h"

namespace {

using namespace console;

TEST(TerminalPalette, depthFollowsColoursAndPairs) {
  // Both numbers count: eight colours with 64 pairs give depth eight, but with only 8 pairs no
  // colour at all.
  EXPECT_EQ(colourDepth(0, 0), ColourDepth::none);
  EXPECT_EQ(colourDepth(8, 8), ColourDepth::none) << "too few pairs for sixteen backgrounds";
  EXPECT_EQ(colourDepth(8, 64), ColourDepth::eight);
  EXPECT_EQ(colourDepth(16, 256), ColourDepth::sixteen);
  EXPECT_EQ(colourDepth(88, 7744), ColourDepth::sixteen);
  EXPECT_EQ(colourDepth(256, 65536), ColourDepth::full);
}

TEST(TerminalPalette, pcBackgroundsInTerminalColours) {
  struct Case {
    ColourDepth depth;
    int pc;
    short background;
  };
  // The PC has blue in bit 0 and red in bit 2, terminals the reverse, so 1 becomes 4 and 3 becomes
  // 6, while bit 3 for brightness stays: 9 becomes 12. With eight colours that bit is dropped
  // first, so 9 counts as 1 and gives 4.
  const Case cases[] = {
      // Terminals number red and blue the other way round, and call brown yellow.
      {ColourDepth::sixteen, 1, 4},  {ColourDepth::sixteen, 4, 1},  {ColourDepth::sixteen, 6, 3},
      {ColourDepth::sixteen, 3, 6},  {ColourDepth::sixteen, 9, 12}, {ColourDepth::sixteen, 14, 11},
      {ColourDepth::sixteen, 15, 15},
      // Bright backgrounds fold onto their dark halves.
      {ColourDepth::eight, 1, 4},    {ColourDepth::eight, 9, 4},    {ColourDepth::eight, 12, 1},
      {ColourDepth::eight, 15, 7},   {ColourDepth::eight, 8, 0},
      // A real brown where the palette has one.
      {ColourDepth::full, 6, 130},   {ColourDepth::full, 1, 19},    {ColourDepth::full, 0, 16},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cellColours(c.pc, c.depth).background, c.background) << "PC colour " << c.pc;
  }
  EXPECT_EQ(cellColours(1, ColourDepth::sixteen).foreground, 15);
  EXPECT_EQ(cellColours(1, ColourDepth::full).foreground, 15) << "bright white in its short code";
  EXPECT_EQ(cellColours(1, ColourDepth::eight).foreground, 7);
  EXPECT_TRUE(cellColours(1, ColourDepth::eight).bold) << "bright white is bold white with eight colours";
  EXPECT_FALSE(cellColours(1, ColourDepth::sixteen).bold);
}

TEST(SizeNotice, saysWhatIsNeededInTheWidthThereIs) {
  EXPECT_EQ(sizeNotice(80, 20), "Please enlarge the terminal to at least 40 x 25 (it is 80 x 20).");
  EXPECT_EQ(sizeNotice(39, 30), "Enlarge the terminal to 40 x 25");
  EXPECT_EQ(sizeNotice(20, 10), "Enlarge to 40 x 25");
  // The three wordings take 64, 31 and 18 columns in these examples, hence the 18 below. Narrower
  // widths need not name the size, but the text must still fit, which at width 0 leaves only an
  // empty string.
  for (int width = 0; width <= 100; ++width) {
    const std::string notice = sizeNotice(width, 5);
    EXPECT_LE(notice.size(), static_cast<std::size_t>(width));
    if (width >= 18) {
      EXPECT_NE(notice.find("40 x 25"), std::string::npos) << width;
    }
  }
}

}  // namespace
