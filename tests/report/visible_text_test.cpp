/*
 * Checks that visibleName turns any bytes of a file name into text that can be printed without
 * steering the terminal. A table fixes the exact escapes, and safeToShow, a small UTF-8 decoder
 * written apart from the code under test, judges the result there and for single and random bytes.
 */
#include <gtest/gtest.h>

#include <random>

#include "report/visible_text.h"

namespace {

using report::visibleName;

// Whether `text` is well-formed UTF-8 holding no character a terminal acts on.
bool safeToShow(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x20 || lead == 0x7F) return false;
    // 0x80 to 0xBF are continuation bytes, and 0xC0 and 0xC1 could only begin overlong forms, so
    // they get length 0 and fail.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return false;
    // The shift leaves the lead's payload bits, 0x0F for length 3. E2 82 AC thus gives 0x2, then
    // 0x82, then 0x20AC.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      c = (c << 6) | (next & 0x3F);
    }
    // Indexed by length, this catches overlong forms: E0 80 AF decodes to 0x2F, below the 0x800
    // that three bytes must reach.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    if ((c >= 0x80 && c <= 0x9F) || c == 0x202E || c == 0x2066) return false;
    i += length;
  }
  return true;
}

TEST(VisibleName, controlsAndStrayBytesBecomeEscapes) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string shown;
  };
  const Case cases[] = {
      {"plain", "CKAVLOM.GN1", "CKAVLOM.GN1"},
      {"blank inside", "BJO ANN.GN1", "BJO ANN.GN1"},
      {"letters beyond ASCII", "C\xc3\xa9L\xc3\xa8NE \xe2\x82\xac \xf0\x9f\x98\x80", "C\xc3\xa9L\xc3\xa8NE \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"escape sequence", "C\x1b[2J.GN1", "C\\x1B[2J.GN1"},
      {"line ends and tab", "A\r\nB\tC", "A\\x0D\\x0AB\\x09C"},
      {"delete", "A\x7f", "A\\x7F"},
      {"C1 control sequence introducer as a character", "A\xc2\x9b" "31m", "A\\u009B31m"},
      {"C1 next line as a character", "A\xc2\x85", "A\\u0085"},
      {"raw byte 0x9B", "A\x9b" "31m", "A\\x9B31m"},
      {"raw Latin-1 letter", "M\xdcLLER", "M\\xDCLLER"},
      {"code page 437 letter", "\x82T\x82", "\\x82T\\x82"},
      {"overlong slash", "A\xc0\xaf", "A\\xC0\\xAF"},
      {"surrogate", "A\xed\xa0\x80", "A\\xED\\xA0\\x80"},
      {"cut sequence", "A\xe2\x82", "A\\xE2\\x82"},
      {"beyond U+10FFFF", "A\xf4\x90\x80\x80", "A\\xF4\\x90\\x80\\x80"},
      {"right-to-left override", "A\xe2\x80\xae" "B", "A\\u202EB"},
      {"line separator", "A\xe2\x80\xa8" "B", "A\\u2028B"},
      {"backslash cannot forge an escape", "A\\x1B", "A\\\\x1B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(visibleName(c.bytes), c.shown);
    // The table's own strings are not proof enough: a wrong expectation that lets a control
    // through fails here.
    EXPECT_TRUE(safeToShow(visibleName(c.bytes)));
  }
}

TEST(VisibleName, anyBytesGiveSafeText) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string one(1, static_cast<char>(byte));
    EXPECT_TRUE(safeToShow(visibleName(one))) << byte;
  }
  // The fixed seed repeats the same strings on each run, so a failure can be reproduced.
  std::mt19937 random(20260105);
  std::uniform_int_distribution<int> anyByte(0, 255);
  for (int trial = 0; trial < 2000; ++trial) {
    // Lengths run from 0 to 23, the empty name included.
    std::string bytes(static_cast<std::size_t>(trial % 24), '\0');
    for (char& c : bytes) c = static_cast<char>(anyByte(random));
    ASSERT_TRUE(safeToShow(visibleName(bytes))) << testing::PrintToString(bytes);
  }
}

}  // namespace
