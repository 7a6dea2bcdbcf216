#include "console/window/sdl_keys.h"

#include <utility>

#include "console/cp437.h"

namespace console::window {

namespace {

constexpr std::pair<SDL_Keycode, unsigned char> characterKeys[] = {
    {SDLK_RETURN, ascii::enter}, {SDLK_KP_ENTER, ascii::enter}, {SDLK_BACKSPACE, ascii::backspace},
    {SDLK_TAB, '\t'},            {SDLK_ESCAPE, ascii::escape},
};

constexpr std::pair<SDL_Keycode, std::uint8_t> cursorKeys[] = {
    {SDLK_HOME, scan::home},     {SDLK_UP, scan::up},     {SDLK_PAGEUP, scan::pageUp},
    {SDLK_LEFT, scan::left},     {SDLK_RIGHT, scan::right}, {SDLK_END, scan::end},
    {SDLK_DOWN, scan::down},     {SDLK_PAGEDOWN, scan::pageDown}, {SDLK_INSERT, scan::insert},
    {SDLK_DELETE, scan::del},
};

// The keypad's cursor keys, while Num Lock is off (with it on they type digits).
constexpr std::pair<SDL_Keycode, std::uint8_t> keypadKeys[] = {
    {SDLK_KP_7, scan::home},  {SDLK_KP_8, scan::up},    {SDLK_KP_9, scan::pageUp},
    {SDLK_KP_4, scan::left},  {SDLK_KP_6, scan::right}, {SDLK_KP_1, scan::end},
    {SDLK_KP_2, scan::down},  {SDLK_KP_3, scan::pageDown}, {SDLK_KP_0, scan::insert},
    {SDLK_KP_PERIOD, scan::del},
};

// The PC gives F1-F10 and F11-F12 other scan codes with Shift, Ctrl or Alt held.
struct FunctionKeyCodes {
  std::uint8_t plain, shift, ctrl, alt;
};
constexpr FunctionKeyCodes f1ToF10{scan::f1, 84, 94, 104};
constexpr FunctionKeyCodes f11ToF12{scan::f11, 135, 137, 139};

template <typename Code, std::size_t n>
std::optional<Code> lookUp(const std::pair<SDL_Keycode, Code> (&table)[n], SDL_Keycode key) {
  for (const auto& [tableKey, code] : table) {
    if (tableKey == key) return code;
  }
  return std::nullopt;
}

std::uint8_t withModifiers(const FunctionKeyCodes& codes, int index, std::uint16_t modifiers) {
  const std::uint8_t base = modifiers & KMOD_ALT    ? codes.alt
                            : modifiers & KMOD_CTRL ? codes.ctrl
                            : modifiers & KMOD_SHIFT ? codes.shift
                                                     : codes.plain;
  return static_cast<std::uint8_t>(base + index);
}

std::optional<Keystroke> functionKey(SDL_Keycode key, std::uint16_t modifiers) {
  if (key >= SDLK_F1 && key <= SDLK_F10) return Keystroke::extended(withModifiers(f1ToF10, key - SDLK_F1, modifiers));
  if (key == SDLK_F11 || key == SDLK_F12)
    return Keystroke::extended(withModifiers(f11ToF12, key - SDLK_F11, modifiers));
  return std::nullopt;
}

// One character from UTF-8, or nothing for a broken sequence (which is then skipped).
std::optional<char32_t> nextCharacter(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : lead >= 0x80 ? -1 : 0;
  if (more < 0) return std::nullopt;
  char32_t c = lead & (0x7F >> more);
  for (int i = 0; i < more; ++i) {
    if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) return std::nullopt;
    c = c << 6 | (static_cast<unsigned char>(text[at++]) & 0x3F);
  }
  return c;
}

}  // namespace

std::optional<Keystroke> keystrokeForKey(SDL_Keycode key, std::uint16_t modifiers) {
  if (const auto c = lookUp(characterKeys, key)) return Keystroke::of(*c);
  if (const auto code = lookUp(cursorKeys, key)) return Keystroke::extended(*code);
  if (!(modifiers & KMOD_NUM)) {
    if (const auto code = lookUp(keypadKeys, key)) return Keystroke::extended(*code);
  }
  return functionKey(key, modifiers);
}

std::vector<Keystroke> keystrokesForText(std::string_view utf8) {
  std::vector<Keystroke> keys;
  for (std::size_t at = 0; at < utf8.size();) {
    const auto c = nextCharacter(utf8, at);
    if (!c) continue;
    if (const auto code = unicodeToCp437(*c)) keys.push_back(Keystroke::of(*code));
  }
  return keys;
}

bool isFullScreenToggle(SDL_Keycode key, std::uint16_t modifiers) {
  return (key == SDLK_RETURN || key == SDLK_KP_ENTER) && (modifiers & KMOD_ALT);
}

}  // namespace console::window
