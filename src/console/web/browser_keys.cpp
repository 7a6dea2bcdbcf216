/*
 * Turns the key name a browser reports into a keystroke, or into the answer that there is none.
 * browserKey() tries a fixed table of names first and otherwise decodes the name as exactly one
 * UTF-8 character, which passes as ASCII or is looked up in code page 437. A name that fits
 * neither way comes back as not a key.
 */
#include "console/web/browser_keys.h"

#include <array>
#include <optional>

#include "console/cp437.h"

namespace console::web {

namespace {

struct NamedKey {
  std::string_view name;
  Keystroke key;
};

constexpr std::array<NamedKey, 26> namedKeys = {{
    {"Enter", Keystroke::of(ascii::enter)},
    {"Backspace", Keystroke::of(ascii::backspace)},
    {"Escape", Keystroke::of(ascii::escape)},
    {"Tab", Keystroke::of('\t')},
    {"F1", Keystroke::extended(scan::f1)},
    {"F2", Keystroke::extended(scan::f1 + 1)},
    {"F3", Keystroke::extended(scan::f1 + 2)},
    {"F4", Keystroke::extended(scan::f1 + 3)},
    {"F5", Keystroke::extended(scan::f1 + 4)},
    {"F6", Keystroke::extended(scan::f1 + 5)},
    {"F7", Keystroke::extended(scan::f1 + 6)},
    {"F8", Keystroke::extended(scan::f1 + 7)},
    {"F9", Keystroke::extended(scan::f1 + 8)},
    {"F10", Keystroke::extended(scan::f10)},
    {"F11", Keystroke::extended(scan::f11)},
    {"F12", Keystroke::extended(scan::f12)},
    {"ArrowUp", Keystroke::extended(scan::up)},
    {"ArrowDown", Keystroke::extended(scan::down)},
    {"ArrowLeft", Keystroke::extended(scan::left)},
    {"ArrowRight", Keystroke::extended(scan::right)},
    {"Home", Keystroke::extended(scan::home)},
    {"End", Keystroke::extended(scan::end)},
    {"PageUp", Keystroke::extended(scan::pageUp)},
    {"PageDown", Keystroke::extended(scan::pageDown)},
    {"Insert", Keystroke::extended(scan::insert)},
    {"Delete", Keystroke::extended(scan::del)},
}};

// The one code point of a name that is a single UTF-8 character.
std::optional<char32_t> singleCharacter(std::string_view name) {
  if (name.empty()) return std::nullopt;
  // The lead byte fixes the length and holds the top bits of the value. Bytes 0x80 to 0xC1 and
  // those from 0xF5 up start no well-formed character and are refused.
  const auto lead = static_cast<unsigned char>(name[0]);
  std::size_t length = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    length = 1;
    value = lead;
  } else if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
    value = lead & 0x07;
  } else {
    return std::nullopt;
  }
  // Turns away longer names: "Shift" starts with a one-byte character but has five bytes. It also
  // keeps the loop below inside the string.
  if (name.size() != length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(name[i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // Each further byte adds six bits: "ş" is C5 9F, so 0x05 shifted by six, with 0x1F added,
    // gives 0x15F.
    value = value << 6 | (next & 0x3F);
  }
  // Overlong forms, surrogates and values past Unicode are no characters.
  constexpr std::array<char32_t, 5> smallest = {0, 0, 0x80, 0x800, 0x10000};
  // The limit is picked by byte count: E0 9F BF decodes to 0x7FF, below the 0x800 that three bytes
  // must reach.
  if (value < smallest[length] || (value >= 0xD800 && value < 0xE000) || value > 0x10FFFF) return std::nullopt;
  return value;
}

std::optional<Keystroke> named(std::string_view name) {
  for (const NamedKey& entry : namedKeys) {
    if (entry.name == name) return entry.key;
  }
  return std::nullopt;
}

}  // namespace

BrowserKey browserKey(std::string_view name) {
  if (const auto key = named(name)) return {BrowserKey::Kind::keystroke, *key};
  const auto character = singleCharacter(name);
  // Enter, Tab and the other named control keys have returned by now, so a raw control character
  // is no key.
  if (!character || *character < 0x20 || *character == 0x7F) return {};
  if (*character < 0x80) return {BrowserKey::Kind::keystroke, Keystroke::of(static_cast<unsigned char>(*character))};
  if (const auto letter = typedCp437(*character)) return {BrowserKey::Kind::keystroke, Keystroke::of(*letter)};
  return {BrowserKey::Kind::noLetter, {}};
}

}  // namespace console::web
