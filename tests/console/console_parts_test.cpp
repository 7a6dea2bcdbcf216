/*
 * Checks the console's building blocks without a real screen or keyboard: number and field text,
 * the clock, random numbers, key handling, line editing and code page 437. The line editing tests
 * feed keystrokes to a LineEditor and read the echo back from the TextGrid it writes to, so the
 * text and the screen are checked together. Rows and columns count from 1 in cursor positions,
 * while the strings from rowText count from 0.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <ctime>
#include <string>

#include "console/cp437.h"
#include "console/f10_trap.h"
#include "console/host/host_clock.h"
#include "console/key_queue.h"
#include "console/line_editor.h"
#include "console/number_text.h"
#include "console/random_source.h"

namespace {

using namespace console;

// The first place is a blank or the minus sign. numberText adds a blank after the digits, and
// numberToText does not.
TEST(NumberText, signPlaceDigitsAndTrailingBlank) {
  EXPECT_EQ(numberText(0), " 0 ");
  EXPECT_EQ(numberText(5), " 5 ");
  EXPECT_EQ(numberText(-2), "-2 ");
  EXPECT_EQ(numberText(54), " 54 ");
  EXPECT_EQ(numberToText(12), " 12");
  EXPECT_EQ(numberToText(-4), "-4");
}

// The date and time a result file carries, read from the host's clock.
TEST(HostWallClock, isTheHostsLocalDateAndTime) {
  // The reading is bracketed by two others in whole seconds, so the test holds even when the
  // second changes midway.
  const std::time_t before = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  const LocalTime t = HostWallClock().localTime();
  const std::time_t after = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  // std::tm counts years from 1900 and months from 0.
  local.tm_year = t.year - 1900;
  local.tm_mon = t.month - 1;
  local.tm_mday = t.day;
  local.tm_hour = t.hour;
  local.tm_min = t.minute;
  local.tm_sec = t.second;
  // A negative value lets mktime work out whether daylight saving time applies.
  local.tm_isdst = -1;
  const std::time_t read = std::mktime(&local);
  EXPECT_GE(read, before);
  EXPECT_LE(read, after);
  EXPECT_GE(t.centisecond, 0);
  EXPECT_LT(t.centisecond, 100);
}

TEST(RandomSource, givesTheFixedSequenceAfterEveryRestart) {
  RandomSource random;
  // The second round shows that restart() returns to the beginning after numbers have been drawn.
  for (int run = 0; run < 2; ++run) {
    random.restart();
    EXPECT_NEAR(random.next(), 0.96862006, 5e-9);
    EXPECT_NEAR(random.next(), 0.20171141, 5e-9);
    EXPECT_NEAR(random.next(), 0.51951597, 5e-9);
  }
}

TEST(RandomSource, staysBelowOne) {
  RandomSource random;
  for (int i = 0; i < 100000; ++i) {
    const double value = random.next();
    // ASSERT ends the test at the first bad value instead of reporting up to 100000 of them.
    ASSERT_GE(value, 0.0);
    ASSERT_LT(value, 1.0);
  }
}

TEST(KeyQueue, keepsFifteenKeysInOrderAndDropsTheRest) {
  KeyQueue queue;
  // push() tells whether the key was taken: 'A' to 'O' fit, 'P' to 'T' are refused and leave the
  // queue as it was.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(queue.push(Keystroke::of(static_cast<unsigned char>('A' + i))), i < 15);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(queue.pop(), Keystroke::of(static_cast<unsigned char>('A' + i)));
  EXPECT_FALSE(queue.pop());
}

TEST(Keystroke, extendedKeysAreCharacterZeroAndScanCode) {
  // The length is given because the text starts with a zero character, which would otherwise end
  // the string at once.
  EXPECT_EQ(f10Key.text(), std::string("\0D", 2));
  EXPECT_EQ(Keystroke::of('S').text(), "S");
  EXPECT_NE(Keystroke::of('S'), Keystroke::of('s'));
  EXPECT_NE(Keystroke::extended('S'), Keystroke::of('S'));
}

// press() tells whether the trap swallowed the key, and take() reports a firing once. Two presses
// before take() still count as one firing; after it the trap is held, and only reset() lets it be
// armed again.
TEST(F10Trap, firesOnceThenHoldsUntilReset) {
  F10Trap trap;
  EXPECT_FALSE(trap.press()) << "an unarmed trap leaves F10 a key";
  trap.arm();
  EXPECT_FALSE(trap.take());
  EXPECT_TRUE(trap.press());
  EXPECT_TRUE(trap.press());
  EXPECT_TRUE(trap.take());
  EXPECT_EQ(trap.state(), F10Trap::State::held);
  EXPECT_TRUE(trap.press()) << "swallowed while held";
  EXPECT_FALSE(trap.take());
  trap.arm();
  EXPECT_EQ(trap.state(), F10Trap::State::held) << "arming a held trap does nothing";
  trap.reset();
  trap.arm();
  EXPECT_EQ(trap.state(), F10Trap::State::armed);
}

struct FieldCase {
  const char* line;
  const char* value;
};

// Blanks after the value stay, as in "3 ". An opening quote protects a comma, so "A,B" comes out
// whole and the C behind the closing quote is dropped; a quote never closed runs to the end of the
// line.
TEST(FieldValue, skipsLeadingBlanksAndStopsAtCommaOrClosingQuote) {
  const FieldCase cases[] = {
      {"3", "3"},         {"   3", "3"},         {"3,x", "3"},       {"3 ", "3 "},
      {"03", "03"},       {"", ""},             {"   ", ""},        {"\"A,B\"C", "A,B"},
      {"  \"OPC", "OPC"}, {"KAVLOM.03", "KAVLOM.03"}, {",OPC", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fieldValue(c.line), c.value) << "line '" << c.line << "'";
}

// GoogleTest builds a new fixture for each test, so every test starts with its own grid and
// editor.
class LineEditing : public ::testing::Test {
 protected:
  // Stops at the key for which feed() returns true, as Enter does, and returns the whole text so
  // far, including what earlier calls typed.
  std::string typeKeys(std::initializer_list<Keystroke> keys) {
    for (auto key : keys) {
      if (editor.feed(key)) break;
    }
    return editor.text();
  }
  TextGrid grid;
  // Declared after the grid because it is built from it, and members are built in order of
  // declaration.
  LineEditor editor{grid};
};

TEST_F(LineEditing, echoesAndErasesWithBackspaceLeftAndEscape) {
  grid.locate(13, 1);
  grid.print("? ");
  typeKeys({Keystroke::of('A'), Keystroke::of('B'), Keystroke::of('C'), Keystroke::of(ascii::backspace)});
  EXPECT_EQ(editor.text(), "AB");
  EXPECT_EQ(grid.rowText(13).substr(0, 6), "? AB  ");
  // Left erases like Backspace here: it takes the B away, so Z lands right behind the A.
  typeKeys({Keystroke::extended(scan::left), Keystroke::of('Z')});
  EXPECT_EQ(grid.rowText(13).substr(0, 5), "? AZ ");
  typeKeys({Keystroke::of(ascii::escape)});
  EXPECT_EQ(editor.text(), "");
  EXPECT_EQ(grid.rowText(13).substr(0, 5), "?    ");
  // The prompt "? " fills columns 1 and 2, so an emptied line puts the cursor back at column 3.
  EXPECT_EQ(grid.cursorColumn(), 3);
}

TEST_F(LineEditing, enterEndsTheRowAndOtherKeysAreIgnored) {
  grid.locate(13, 1);
  // F1, Tab (9) and 127 add nothing, while 0x82, a letter of code page 437, is kept as its single
  // byte.
  EXPECT_EQ(typeKeys({Keystroke::of('K'), Keystroke::extended(scan::f1), Keystroke::of(9),
                      Keystroke::of(127), Keystroke::of(0x82), enterKey}),
            "K\x82");
  EXPECT_EQ(grid.cursorRow(), 14);
  EXPECT_EQ(grid.cursorColumn(), 1);
}

TEST_F(LineEditing, wrapsAcrossRowsAndErasesBackOverTheWrap) {
  // Two characters fit at columns 39 and 40. The third scrolls the rows up, which moves the first
  // two to row 23.
  grid.locate(24, 39);
  for (int i = 0; i < 3; ++i) editor.feed(Keystroke::of('W'));
  EXPECT_EQ(grid.rowText(24)[0], 'W') << "the third character scrolled onto row 24";
  EXPECT_EQ(grid.rowText(23).substr(38), "WW");
  // The first Backspace erases the W on row 24, the second goes back over the wrap to column 40 of
  // row 23.
  editor.feed(Keystroke::of(ascii::backspace));
  editor.feed(Keystroke::of(ascii::backspace));
  EXPECT_EQ(grid.rowText(23).substr(38), "W ");
  EXPECT_EQ(grid.rowText(24)[0], ' ');
}

// Row 25 never scrolls: what was echoed there stays there while the line goes on
// above it, at row 24, and erasing finds every character where it was echoed.
TEST_F(LineEditing, erasesAfterAWrapFromRow25WhereTheEchoStands) {
  struct Case {
    const char* name;
    int typed;
    std::vector<Keystroke> erase;
    // How many typed characters remain behind the prompt on row 25. Of 45 typed, 10 erased leave
    // 35, and the cursor stands at 2 + 35 + 1 = 38.
    int keptOnRow25;
    int cursorRow, cursorColumn;
    // Set when erasing stops within the scrolled rows. Of 80 characters, 38 stand on row 25, 40 on
    // row 23 and 2 on row 24; three erasures clear row 24 and column 40 of row 23, so the rows
    // above are not blank.
    bool echoLeftAbove = false;
  };
  const std::vector<Keystroke> esc = {Keystroke::of(ascii::escape)};
  const auto times = [](int n, Keystroke key) { return std::vector<Keystroke>(static_cast<std::size_t>(n), key); };
  const Case cases[] = {
      // 38 characters fill row 25 after "? "; the rest scroll rows 1-24 up once or twice.
      {"Esc after one scroll", 45, esc, 0, 25, 3},
      {"Backspace back into row 25", 45, times(10, Keystroke::of(ascii::backspace)), 35, 25, 38},
      {"Left over the whole line", 45, times(45, Keystroke::extended(scan::left)), 0, 25, 3},
      {"Esc after two scrolls", 80, esc, 0, 25, 3},
      {"Backspace over two scrolls", 80, times(43, Keystroke::of(ascii::backspace)), 37, 25, 40},
      {"Backspace within the scrolled rows", 80, times(3, Keystroke::of(ascii::backspace)), 38, 23, 40, true},
  };
  for (const auto& c : cases) {
    TextGrid fresh;
    LineEditor line(fresh);
    fresh.locate(3, 1);
    fresh.print("TOP");
    fresh.locate(25, 1);
    fresh.print("? ");
    // The letters run through the alphabet in a cycle, so a character erased or left in the wrong
    // place shows; the expected row is built by the same rule.
    for (int i = 0; i < c.typed; ++i) line.feed(Keystroke::of(static_cast<unsigned char>('A' + i % 26)));
    for (auto key : c.erase) line.feed(key);
    std::string row25 = "? ";
    for (int i = 0; i < c.keptOnRow25; ++i) row25 += static_cast<char>('A' + i % 26);
    row25.resize(gridColumns, ' ');
    EXPECT_EQ(fresh.rowText(25), row25) << c.name;
    for (int row = 1; row <= scrollingRows; ++row) {
      if (c.echoLeftAbove) break;
      // "TOP" starts on row 3 and rises one row with each scroll: to row 2 after one, to row 1
      // after two. Erasing does not bring it down again.
      const std::string expected = row == 3 - static_cast<int>(fresh.scrollCount()) ? "TOP" : "";
      EXPECT_EQ(fresh.rowText(row), expected + std::string(gridColumns - expected.size(), ' ')) << c.name << ", row " << row;
    }
    EXPECT_EQ(fresh.cursorRow(), c.cursorRow) << c.name;
    EXPECT_EQ(fresh.cursorColumn(), c.cursorColumn) << c.name;
  }
}

TEST_F(LineEditing, keepsAtMost255Characters) {
  grid.locate(1, 1);
  // Keys beyond the limit must leave the length as it is, however many follow and however often
  // the rows scroll.
  for (int i = 0; i < 10000; ++i) editor.feed(Keystroke::of('x'));
  EXPECT_EQ(editor.text().size(), LineEditor::maxLength);
}

TEST(Cp437, mapsBothWaysAndHasAsciiStandIns) {
  EXPECT_EQ(cp437ToUnicode(0xC5), U'\u253C');
  EXPECT_EQ(cp437ToUtf8("\xC5."), "\u253C.");
  EXPECT_EQ(unicodeToCp437(U'\u00E9'), 0x82);
  EXPECT_EQ(unicodeToCp437(U'\u20AC'), std::nullopt);
  EXPECT_EQ(cp437ToAscii(0xC5), '+');
  // The round trip covers the upper half and also shows that no two of its codes share a Unicode
  // character, or one would come back as the other.
  for (int code = 128; code < 256; ++code)
    EXPECT_EQ(unicodeToCp437(cp437ToUnicode(static_cast<unsigned char>(code))), code);
}

}  // namespace

namespace {

// A typed character the PC lacks becomes its closest letter in code page 437, so
// that the screen, the result file and its name agree; nothing when there is none.
TEST(TypedCp437, ownCodeOrClosestLetterOrNothingWhateverTheLocale) {
  // An empty `code` means that the typed character gives nothing.
  struct Case {
    char32_t typed;
    std::optional<unsigned char> code;
  };
  const Case cases[] = {
      {U'S', 'S'},          {U's', 's'},          {U'|', '|'},           {U' ', ' '},
      {U'\u00C7', 0x80},    {U'\u00E9', 0x82},    {U'\u00DF', 0xE1},     {U'\u00BD', 0xAB},
      {U'\u03A9', 0xEA},    {U'\u253C', 0xC5},    {U'\u00A0', 0xFF},
      // Turkish, Polish and Hungarian letters the code page lacks.
      {U'\u015E', 'S'},     {U'\u011E', 'G'},     {U'\u0130', 'I'},      {U'\u015F', 's'},
      {U'\u011F', 'g'},     {U'\u0131', 'i'},     {U'\u0141', 'L'},      {U'\u0151', 'o'},
      {U'\u2019', '\''},
      // No single letter: the euro sign (EUR), a ligature (fi), Cyrillic, an emoji, a combining accent.
      {U'\u20AC', std::nullopt}, {U'\uFB01', std::nullopt}, {U'\u0436', std::nullopt},
      {U'\U0001F600', std::nullopt}, {U'\u0301', std::nullopt}, {U'\u4E2D', std::nullopt},
      // Controls are keys of their own, never typed text.
      {U'\r', std::nullopt}, {U'\x7F', std::nullopt}, {U'\x9B', std::nullopt}, {U'\0', std::nullopt},
  };
  // Copied into a string, because later setlocale calls may overwrite the text behind the returned
  // pointer.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // The same table must hold in both locales, so the closest letters cannot depend on the host's
  // language settings.
  for (const char* locale : {"C", "C.UTF-8"}) {
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
    for (const auto& c : cases) {
      EXPECT_EQ(typedCp437(c.typed), c.code) << "U+" << std::hex << static_cast<unsigned>(c.typed) << " in " << locale;
    }
  }
  // The locale belongs to the whole process, so it is put back for the tests that run afterwards.
  std::setlocale(LC_ALL, before.c_str());
}

}  // namespace
