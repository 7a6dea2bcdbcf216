/*
 * Checks the messages that carry the 40 by 25 screen to a web page. changesMessage() encodes the
 * difference between two pictures, wholeScreenMessage() a complete one, and applyScreenMessage()
 * brings a page's picture up to date from either. A change message is a kind byte and a flag byte,
 * then the background and the cursor if flagged, then runs of row, column, length and characters.
 * The tests check its exact size, the round trip and the refusal of malformed input.
 */
#include <gtest/gtest.h>

#include <random>

#include "console/web/screen_message.h"

namespace {

using console::web::applyScreenMessage;
using console::web::changesMessage;
using console::web::ScreenPicture;
using console::web::wholeScreenMessage;

ScreenPicture blankBlue() {
  ScreenPicture picture;
  picture.cells.fill(' ');
  picture.background = 1;
  return picture;
}

// Row and column count from 1 and cells from 0: row 25, column 40 is 24 * 40 + 40 - 1 = 999, the
// last cell. Nothing stops at column 40, so longer text would run on into the next row.
void put(ScreenPicture& picture, int row, int column, std::string_view text) {
  for (char c : text) picture.cells[static_cast<std::size_t>((row - 1) * 40 + column++ - 1)] = static_cast<unsigned char>(c);
}

struct ChangeCase {
  const char* name;
  std::function<void(ScreenPicture&)> change;
  // The message's size: what a page costs per change.
  std::size_t bytes;
};

void PrintTo(const ChangeCase& param, std::ostream* out) { *out << param.name; }

class Changes : public testing::TestWithParam<ChangeCase> {};

TEST_P(Changes, bringTheOldPictureToTheNewInFewBytes) {
  const ScreenPicture before = blankBlue();
  ScreenPicture after = before;
  GetParam().change(after);
  const std::string message = changesMessage(before, after);
  EXPECT_EQ(message.size(), GetParam().bytes);
  ScreenPicture page = before;
  ASSERT_TRUE(applyScreenMessage(message, page));
  EXPECT_EQ(page, after);
}

// The sizes add up as 2 bytes of kind and flags, then 3 per run and 1 per character. In the lane
// step the leading blank falls on a blank and is not sent, which leaves 5 characters in each of
// two runs, 18 bytes in all. For cells in columns 1 and 6 one run would take 3 + 6 = 9 bytes, two
// runs take 8.
INSTANTIATE_TEST_SUITE_P(
    Pictures, Changes,
    testing::Values(
        ChangeCase{"oneCell", [](ScreenPicture& p) { put(p, 25, 40, "X"); }, 2 + 3 + 1},
        // A lane step: each answer moves one column to the right.
        ChangeCase{"laneStep", [](ScreenPicture& p) { put(p, 10, 5, " THERE"); put(p, 14, 5, " THEIR"); },
                   2 + 2 * (3 + 5)},
        // Cells a little apart go in one run: a new run would cost more.
        ChangeCase{"nearbyCellsJoined", [](ScreenPicture& p) { put(p, 3, 1, "A"); put(p, 3, 5, "B"); }, 2 + 3 + 5},
        ChangeCase{"farCellsApart", [](ScreenPicture& p) { put(p, 3, 1, "A"); put(p, 3, 6, "B"); }, 2 + 2 * (3 + 1)},
        ChangeCase{"background", [](ScreenPicture& p) { p.background = 6; }, 3},
        ChangeCase{"cursorShown", [](ScreenPicture& p) { p.cursorRow = 17; p.cursorColumn = 16; }, 4},
        ChangeCase{"wholeRow", [](ScreenPicture& p) { put(p, 20, 1, std::string(40, '*')); }, 2 + 3 + 40}),
    [](const testing::TestParamInfo<ChangeCase>& param) { return std::string(param.param.name); });

TEST(ScreenMessages, nothingChangedIsNoMessage) {
  EXPECT_EQ(changesMessage(blankBlue(), blankBlue()), "");
}

TEST(ScreenMessages, randomPicturesRoundTripThroughChangesAndWholeScreens) {
  // The fixed seed gives the same rounds on each run, so a failing round number can be reproduced.
  std::mt19937 random(1996);
  ScreenPicture page = blankBlue();
  ScreenPicture lesson = page;
  for (int round = 0; round < 300; ++round) {
    const int changes = static_cast<int>(random() % 60);
    for (int i = 0; i < changes; ++i) lesson.cells[random() % 1000] = static_cast<unsigned char>(random() % 256);
    if (random() % 7 == 0) lesson.background = static_cast<int>(random() % 16);
    if (random() % 5 == 0) {
      const bool shown = random() % 2 == 0;
      // A hidden cursor is written as row 0 and column 0; a shown one has both counted from 1.
      lesson.cursorRow = shown ? static_cast<int>(random() % 25 + 1) : 0;
      lesson.cursorColumn = shown ? static_cast<int>(random() % 40 + 1) : 0;
    }
    // A round may change nothing. The message is then empty and refused by applyScreenMessage(),
    // which is right only if the pictures are already equal. The page is carried from round to
    // round, as in a browser, so a mistake would not be hidden by a fresh start.
    ASSERT_TRUE(applyScreenMessage(changesMessage(page, lesson), page) || page == lesson);
    ASSERT_EQ(page, lesson) << "round " << round;
  }
  ScreenPicture fresh;
  ASSERT_TRUE(applyScreenMessage(wholeScreenMessage(lesson), fresh));
  EXPECT_EQ(fresh, lesson);
}

TEST(ScreenMessages, malformedMessagesAreRefusedAndChangeNothing) {
  const std::string whole = wholeScreenMessage(blankBlue());
  // Lengths are given explicitly because many of these messages contain NUL bytes. Each breaks one
  // rule: 0x10 is background 16, 0x1a is row 26, and a run of 2 from column 0x28 = 40 would reach
  // column 41.
  const struct {
    const char* what;
    std::string message;
  } cases[] = {
      {"empty", ""},
      {"beep is not a screen", std::string(1, '\x02')},
      {"kind alone", std::string(1, '\x01')},
      {"unknown flag", std::string("\x01\x08", 2)},
      {"background past 15", std::string("\x01\x02\x10", 3)},
      {"cursor below row 25", std::string("\x01\x04\x1a\x01", 4)},
      {"cursor on column 0 of a row", std::string("\x01\x04\x05\x00", 4)},
      {"run on row 0", std::string("\x01\x00\x00\x01\x01X", 6)},
      {"run past column 40", std::string("\x01\x00\x01\x28\x02XY", 7)},
      {"run of length 0", std::string("\x01\x00\x01\x01\x00", 5)},
      {"run cut short", std::string("\x01\x00\x01\x01\x03XY", 7)},
      {"run header cut short", std::string("\x01\x00\x01\x01", 4)},
      {"whole screen short", whole.substr(0, whole.size() - 1)},
      {"whole screen long", whole + "X"},
  };
  for (const auto& c : cases) {
    ScreenPicture page = blankBlue();
    // Gives the refused message something to damage: a run cut short after its header must not
    // leave even its first characters over KEEP.
    put(page, 1, 1, "KEEP");
    const ScreenPicture before = page;
    EXPECT_FALSE(applyScreenMessage(c.message, page)) << c.what;
    EXPECT_EQ(page, before) << c.what;
  }
}

}  // namespace
