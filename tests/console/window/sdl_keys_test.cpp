/*
 * Checks how SDL's input becomes PC keystrokes. Keys that type no text go through keystrokeForKey,
 * typed characters through keystrokesForText, and Alt+Enter is recognised apart from both by
 * isFullScreenToggle. A key that also yields text must give nothing on the first path, or it would
 * reach the lesson twice.
 */
#include "console/window/sdl_keys.h"

#include <gtest/gtest.h>

namespace {

using namespace console;
using namespace console::window;

TEST(SdlKeys, keysWithoutTextGiveThePcsCharactersAndScanCodes) {
  struct Case {
    SDL_Keycode key;
    std::uint16_t modifiers;
    // Empty where the key gives the lesson nothing.
    std::optional<Keystroke> keystroke;
  };
  // Num Lock and Caps Lock leave F10 as it is, while Shift, Ctrl and Alt each give it another
  // code: 93, 103 and 113. Ctrl wins over Shift when both are held, so that row expects 103 again,
  // and KMOD_MODE, which is AltGr, counts as Alt. Keypad 4 is the left arrow only while Num Lock
  // is off; with it on, the digit comes as text.
  const Case cases[] = {
      {SDLK_RETURN, KMOD_NONE, enterKey},
      {SDLK_KP_ENTER, KMOD_NONE, enterKey},
      {SDLK_BACKSPACE, KMOD_NONE, Keystroke::of(8)},
      {SDLK_ESCAPE, KMOD_NONE, Keystroke::of(27)},
      {SDLK_TAB, KMOD_NONE, Keystroke::of(9)},
      {SDLK_F10, KMOD_NONE, f10Key},
      {SDLK_F10, KMOD_NUM | KMOD_CAPS, f10Key},
      {SDLK_F1, KMOD_NONE, Keystroke::extended(59)},
      {SDLK_F10, KMOD_LSHIFT, Keystroke::extended(93)},
      {SDLK_F10, KMOD_RCTRL, Keystroke::extended(103)},
      {SDLK_F10, KMOD_LALT, Keystroke::extended(113)},
      {SDLK_F10, KMOD_LCTRL | KMOD_LSHIFT, Keystroke::extended(103)},
      {SDLK_F10, KMOD_MODE, Keystroke::extended(113)},
      // The Windows key has no PC key: F10 held with it is nothing, never the F10 of the trap.
      {SDLK_F10, KMOD_LGUI, std::nullopt},
      {SDLK_F1, KMOD_RGUI | KMOD_LSHIFT, std::nullopt},
      {SDLK_F11, KMOD_NONE, Keystroke::extended(133)},
      {SDLK_F12, KMOD_LSHIFT, Keystroke::extended(136)},
      {SDLK_LEFT, KMOD_NONE, Keystroke::extended(scan::left)},
      {SDLK_RIGHT, KMOD_NONE, Keystroke::extended(scan::right)},
      {SDLK_UP, KMOD_NONE, Keystroke::extended(scan::up)},
      {SDLK_DOWN, KMOD_NONE, Keystroke::extended(scan::down)},
      {SDLK_HOME, KMOD_NONE, Keystroke::extended(scan::home)},
      {SDLK_END, KMOD_NONE, Keystroke::extended(scan::end)},
      {SDLK_PAGEUP, KMOD_NONE, Keystroke::extended(scan::pageUp)},
      {SDLK_PAGEDOWN, KMOD_NONE, Keystroke::extended(scan::pageDown)},
      {SDLK_INSERT, KMOD_NONE, Keystroke::extended(scan::insert)},
      {SDLK_DELETE, KMOD_NONE, Keystroke::extended(scan::del)},
      {SDLK_KP_4, KMOD_NONE, Keystroke::extended(scan::left)},
      {SDLK_KP_PERIOD, KMOD_NONE, Keystroke::extended(scan::del)},
      // Keys that type text come as text input; the rest mean nothing here.
      {SDLK_KP_4, KMOD_NUM, std::nullopt},
      {SDLK_a, KMOD_NONE, std::nullopt},
      {SDLK_s, KMOD_LSHIFT, std::nullopt},
      {SDLK_SPACE, KMOD_NONE, std::nullopt},
      {SDLK_LSHIFT, KMOD_LSHIFT, std::nullopt},
      {SDLK_CAPSLOCK, KMOD_NONE, std::nullopt},
  };
  // The key's name and modifiers are added to the message because the loop would not otherwise
  // tell which row failed.
  for (const auto& c : cases)
    EXPECT_EQ(keystrokeForKey(c.key, c.modifiers), c.keystroke) << SDL_GetKeyName(c.key) << " " << c.modifiers;
}

TEST(SdlKeys, typedTextBecomesCodePage437AsTypedAndDropsWhatItLacksWithABeep) {
  struct Case {
    std::string text;
    std::vector<Keystroke> keys;
    // Set when a whole character had to be dropped for want of a PC equivalent, which is what
    // calls for the beep.
    bool refused = false;
  };
  // The texts are UTF-8: the bytes C3 A9 are one character and give the single code 0x82. Turkish
  // letters missing from the code page fall back to their base letter and do not count as refused.
  // A refused character does not stop the ones after it, so the emoji is dropped and the x still
  // arrives. Broken UTF-8 is skipped without being reported as refused.
  const Case cases[] = {
      {"S", {Keystroke::of('S')}},
      {"s", {Keystroke::of('s')}},
      {"a|1 ", {Keystroke::of('a'), Keystroke::of('|'), Keystroke::of('1'), Keystroke::of(' ')}},
      {"\xC3\xA9\xC3\x9C", {Keystroke::of(0x82), Keystroke::of(0x9A)}},  // é Ü
      {"\xC2\xBD", {Keystroke::of(0xAB)}},                                // ½
      {"\xC5\x9E\xC4\x9E\xC4\xB0", {Keystroke::of('S'), Keystroke::of('G'), Keystroke::of('I')}},  // Ş Ğ İ
      {"\xE2\x82\xAC", {}, true},                                         // € is not on the PC
      {"\xF0\x9F\x99\x82x", {Keystroke::of('x')}, true},                  // an emoji, then x
      {"\xC3", {}},                                                       // cut short
      {"\x80Q", {Keystroke::of('Q')}},                                    // a stray continuation byte
  };
  for (const Case& c : cases) {
    const TypedText typed = keystrokesForText(c.text);
    EXPECT_EQ(typed.keys, c.keys) << c.text;
    EXPECT_EQ(typed.refused, c.refused) << c.text;
  }
}

// Either Enter key works with either Alt, and Num Lock does not matter. Alt+F10 must stay out of
// it, since it is a keystroke of its own.
TEST(SdlKeys, altEnterTogglesFullScreen) {
  EXPECT_TRUE(isFullScreenToggle(SDLK_RETURN, KMOD_LALT));
  EXPECT_TRUE(isFullScreenToggle(SDLK_KP_ENTER, KMOD_RALT | KMOD_NUM));
  EXPECT_FALSE(isFullScreenToggle(SDLK_RETURN, KMOD_NONE));
  EXPECT_FALSE(isFullScreenToggle(SDLK_RETURN, KMOD_LCTRL));
  EXPECT_FALSE(isFullScreenToggle(SDLK_F10, KMOD_LALT));
}

}  // namespace
