#pragma once

#include <SDL.h>

#include <optional>
#include <string_view>
#include <vector>

#include "console/keystroke.h"

namespace console::window {

// A pressed key that types no text, as the PC gives it: Enter 13, Backspace 8,
// Tab 9, Esc 27, or character 0 with the scan code of a function, cursor or
// editing key. Nothing for keys that type text or mean nothing on the PC.
std::optional<Keystroke> keystrokeForKey(SDL_Keycode key, std::uint16_t modifiers);

struct TypedText {
  std::vector<Keystroke> keys;
  // A character had no letter on the PC; the student hears a beep for it.
  bool refused = false;
};

// Typed text as keystrokes of code page 437: a letter it lacks gives its closest
// letter there, a character with none is dropped.
TypedText keystrokesForText(std::string_view utf8);

// Alt+Enter switches between the window and full screen.
bool isFullScreenToggle(SDL_Keycode key, std::uint16_t modifiers);

}  // namespace console::window
