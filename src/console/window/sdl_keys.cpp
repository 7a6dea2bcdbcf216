/*
 * Turns SDL's two kinds of keyboard input into PC keystrokes. Key presses go through lookup tables
 * and then the function key rule; typed text is decoded from UTF-8 and mapped to code page 437 one
 * character at a time. A key that types text yields nothing on the first path, because its
 * character arrives on the second.
 */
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

template <typename Code, std::size_t n>
std::optional<Code> lookUp(const std::pair<SDL_Keycode, Code> (&table)[n], SDL_Keycode key) {
  for (const auto& [tableKey, code] : table) {
    if (tableKey == key) return code;
  }
  return std::nullopt;
}

// A function key held with a key the PC keyboard lacks (the Windows key) is no PC key;
// AltGr is the PC's right Alt.
std::optional<Keystroke> functionKeyFor(SDL_Keycode key, std::uint16_t modifiers) {
  // 0 stands for a key that is no function key; F1 to F10 give 1 to 10, F11 and F12 give 11 and
  // 12.
  const int number = key >= SDLK_F1 && key <= SDLK_F10 ? key - SDLK_F1 + 1
                     : key == SDLK_F11 || key == SDLK_F12 ? key - SDLK_F11 + 11
                                                          : 0;
  if (number == 0 || (modifiers & KMOD_GUI)) return std::nullopt;
  return functionKey(number, {(modifiers & KMOD_SHIFT) != 0, (modifiers & KMOD_CTRL) != 0,
                              (modifiers & (KMOD_ALT | KMOD_MODE)) != 0});
}

// One character from UTF-8, or nothing for a broken sequence (which is then skipped).
std::optional<char32_t> nextCharacter(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  // The number of continuation bytes the lead byte announces; -1 marks a continuation byte that
  // has no lead before it.
  const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : lead >= 0x80 ? -1 : 0;
  if (more < 0) return std::nullopt;
  // Keeps the lead byte's payload bits. For C3 A9, one byte follows: C3 & 3F is 3, and 3 << 6 | 29
  // gives E9.
  char32_t c = lead & (0x7F >> more);
  for (int i = 0; i < more; ++i) {
    // The offending byte is not consumed, so the next call starts on it and a good character after
    // a cut-off sequence is still read.
    if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) return std::nullopt;
    c = c << 6 | (static_cast<unsigned char>(text[at++]) & 0x3F);
  }
  return c;
}

}  // namespace

std::optional<Keystroke> keystrokeForKey(SDL_Keycode key, std::uint16_t modifiers) {
  if (const auto c = lookUp(characterKeys, key)) return Keystroke::of(*c);
  if (const auto code = lookUp(cursorKeys, key)) return Keystroke::extended(*code);
  // With Num Lock on, a keypad digit falls through to the function keys, matches none and gives
  // nothing; otherwise it would count twice, here and as text.
  if (!(modifiers & KMOD_NUM)) {
    if (const auto code = lookUp(keypadKeys, key)) return Keystroke::extended(*code);
  }
  return functionKeyFor(key, modifiers);
}

TypedText keystrokesForText(std::string_view utf8) {
  TypedText typed;
  // Each call to nextCharacter moves past at least one byte, also in broken input, so the loop
  // ends.
  for (std::size_t at = 0; at < utf8.size();) {
    const auto c = nextCharacter(utf8, at);
    if (!c) continue;
    // Only a well-formed character without a code sets refused; broken bytes are skipped silently.
    if (const auto code = typedCp437(*c)) typed.keys.push_back(Keystroke::of(*code));
    else typed.refused = true;
  }
  return typed;
}

bool isFullScreenToggle(SDL_Keycode key, std::uint16_t modifiers) {
  // Has to be asked before keystrokeForKey, which ignores Alt on Enter and would return a plain
  // 13.
  return (key == SDLK_RETURN || key == SDLK_KP_ENTER) && (modifiers & KMOD_ALT);
}

}  // namespace console::window
