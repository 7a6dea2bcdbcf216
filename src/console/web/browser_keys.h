#pragma once

#include <string_view>

#include "console/keystroke.h"

namespace console::web {

// A key as a browser names it (KeyboardEvent.key: "S", "Enter", "F10", "ş"),
// turned into the keystroke the terminal gives for the same key.
struct BrowserKey {
  enum class Kind {
    keystroke,
    // A typed character that code page 437 has no letter for: the terminal beeps.
    noLetter,
    // Not a key the keyboard sends the lesson at all.
    notAKey,
  };
  Kind kind = Kind::notAKey;
  Keystroke key{};
};

BrowserKey browserKey(std::string_view name);

}  // namespace console::web
