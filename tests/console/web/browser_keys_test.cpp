/*
 * Checks how browserKey() turns the key names a browser reports into the keystrokes the terminal's
 * decoder gives, so that both front ends feed the program alike. A name is either one character in
 * UTF-8 or a word such as "Enter".
 */
#include <gtest/gtest.h>

#include "console/web/browser_keys.h"

namespace {

using console::Keystroke;
using console::web::browserKey;
using Kind = console::web::BrowserKey::Kind;

TEST(BrowserKeys, becomeTheKeystrokesTheTerminalGives) {
  // Expected codes are those of the PC: 59 for F1, 134 for F12, 75 for the left arrow. Letters
  // pass through code page 437, where U+00C4 is 0x8E, or else through their closest ASCII letter.
  const struct {
    const char* name;
    Keystroke key;
  } cases[] = {
      {"S", Keystroke::of('S')},
      {"s", Keystroke::of('s')},
      {"7", Keystroke::of('7')},
      {" ", Keystroke::of(' ')},
      {"|", Keystroke::of('|')},
      {",", Keystroke::of(',')},
      {"Enter", Keystroke::of(13)},
      {"Backspace", Keystroke::of(8)},
      {"Escape", Keystroke::of(27)},
      {"F10", console::f10Key},
      {"F1", Keystroke::extended(59)},
      {"F12", Keystroke::extended(134)},
      {"ArrowLeft", Keystroke::extended(75)},
      {"Delete", Keystroke::extended(83)},
      // Letters beyond ASCII as code page 437 has them.
      {"\xc3\xa9", Keystroke::of(0x82)},  // é
      {"\xc3\x9f", Keystroke::of(0xE1)},  // ß
      {"\xc3\x84", Keystroke::of(0x8E)},  // Ä
      // Letters it lacks become their closest letter, as typed in the terminal.
      {"\xc5\x9e", Keystroke::of('S')},  // Ş
      {"\xc4\x9e", Keystroke::of('G')},  // Ğ
      {"\xc4\xb0", Keystroke::of('I')},  // İ
  };
  for (const auto& c : cases) {
    const auto typed = browserKey(c.name);
    EXPECT_EQ(typed.kind, Kind::keystroke) << c.name;
    EXPECT_EQ(typed.key, c.key) << c.name;
  }
}

TEST(BrowserKeys, aCharacterWithoutALetterBeepsAndOtherNamesAreNoKeys) {
  const struct {
    // A std::string rather than a C string, since one case is a lone NUL, which a C string would
    // end at and pass on as empty.
    std::string name;
    Kind kind;
  } cases[] = {
      {"\xe2\x82\xac", Kind::noLetter},      // €
      {"\xf0\x9f\x98\x80", Kind::noLetter},  // an emoji
      {"Shift", Kind::notAKey},
      {"Dead", Kind::notAKey},
      {"Unidentified", Kind::notAKey},
      {"", Kind::notAKey},
      {"SS", Kind::notAKey},
      {"enter", Kind::notAKey},
      {std::string(1, '\0'), Kind::notAKey},
      {"\x01", Kind::notAKey},
      {"\x7f", Kind::notAKey},
      {"\xc3", Kind::notAKey},              // cut short
      {"\xc0\xaf", Kind::notAKey},          // overlong
      {"\xed\xa0\x80", Kind::notAKey},      // a surrogate
      {"\xf4\x90\x80\x80", Kind::notAKey},  // past Unicode
      {"\xc3\xa9\xc3\xa9", Kind::notAKey},  // two letters
      {std::string(300, 'A'), Kind::notAKey},
  };
  // The two kinds keep apart a valid character with no PC letter, which deserves a beep, and input
  // that is no key and must stay silent. Broken UTF-8 falls under the second, as do control bytes,
  // two characters at once and words that differ only in case, such as "enter".
  for (const auto& c : cases) EXPECT_EQ(browserKey(c.name).kind, c.kind) << c.name;
}

}  // namespace
