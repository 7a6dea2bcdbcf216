#pragma once

#include <cstdint>
#include <string>

namespace console {

// Scan codes of the PC keyboard for the keys that have no character.
namespace scan {
inline constexpr std::uint8_t f1 = 59;
inline constexpr std::uint8_t f10 = 68;
inline constexpr std::uint8_t f11 = 133;
inline constexpr std::uint8_t f12 = 134;
inline constexpr std::uint8_t home = 71;
inline constexpr std::uint8_t up = 72;
inline constexpr std::uint8_t pageUp = 73;
inline constexpr std::uint8_t left = 75;
inline constexpr std::uint8_t right = 77;
inline constexpr std::uint8_t end = 79;
inline constexpr std::uint8_t down = 80;
inline constexpr std::uint8_t pageDown = 81;
inline constexpr std::uint8_t insert = 82;
inline constexpr std::uint8_t del = 83;
}  // namespace scan

// Characters with a meaning of their own in a line input.
namespace ascii {
inline constexpr unsigned char backspace = 8;
inline constexpr unsigned char enter = 13;
inline constexpr unsigned char escape = 27;
inline constexpr unsigned char bell = 7;
}  // namespace ascii

// One keystroke as the poll returns it: one character (a code page 437 byte),
// or character 0 followed by the scan code of a key without a character.
struct Keystroke {
  unsigned char character = 0;
  std::uint8_t scanCode = 0;

  static constexpr Keystroke of(unsigned char c) { return {c, 0}; }
  static constexpr Keystroke extended(std::uint8_t code) { return {0, code}; }

  constexpr bool isExtended() const { return character == 0; }
  // The keystroke as the one- or two-character text of the poll.
  std::string text() const;

  friend constexpr bool operator==(Keystroke, Keystroke) = default;
};

// The keys that can be held with a function key on the PC.
struct KeyModifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// F1 to F12 as the PC gives them: each has other scan codes with Shift, Ctrl
// or Alt held, and Alt counts before Ctrl, Ctrl before Shift.
Keystroke functionKey(int number, KeyModifiers held = {});

inline constexpr Keystroke f10Key = Keystroke::extended(scan::f10);
inline constexpr Keystroke enterKey = Keystroke::of(ascii::enter);

}  // namespace console
