/*
 * Works out a function key's scan code from the first code of its group, and gives a keystroke as
 * the poll's text.
 */
#include "console/keystroke.h"

namespace console {

namespace {

struct FunctionKeyCodes {
  std::uint8_t plain, shift, ctrl, alt;
};
constexpr FunctionKeyCodes f1ToF10{scan::f1, 84, 94, 104};
constexpr FunctionKeyCodes f11ToF12{scan::f11, 135, 137, 139};

}  // namespace

Keystroke functionKey(int number, KeyModifiers held) {
  const bool low = number <= 10;
  const FunctionKeyCodes& codes = low ? f1ToF10 : f11ToF12;
  const std::uint8_t first = held.alt ? codes.alt : held.ctrl ? codes.ctrl : held.shift ? codes.shift : codes.plain;
  // Codes in a group follow one another: Shift+F3 is 84 + 3 - 1 = 86, Ctrl+F12 is 137 + 12 - 11 =
  // 138.
  return Keystroke::extended(static_cast<std::uint8_t>(first + number - (low ? 1 : 11)));
}

std::string Keystroke::text() const {
  if (!isExtended()) return std::string(1, static_cast<char>(character));
  return std::string{'\0', static_cast<char>(scanCode)};
}

}  // namespace console
