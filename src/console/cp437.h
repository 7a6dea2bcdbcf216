#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace console {

// Code page 437, the PC's character set, against Unicode.
char32_t cp437ToUnicode(unsigned char code);
// The code page 437 byte of a character, where the code page has it (for 32 and up).
std::optional<unsigned char> unicodeToCp437(char32_t character);
// The code page 437 byte a typed character gives: its own where the code page has
// it, else its closest letter there (Ş gives S, Ğ G, İ I); nothing for a control or
// a character with no single letter (€, an emoji). The same in every locale.
std::optional<unsigned char> typedCp437(char32_t character);
std::string cp437ToUtf8(std::string_view bytes);
// The characters of UTF-8 text; nothing when it is not strictly UTF-8 (an
// overlong form, a surrogate, a stray or missing continuation byte).
std::optional<std::u32string> decodeUtf8(std::string_view bytes);
void appendUtf8(std::string& out, char32_t character);
// A printable ASCII stand-in for displays without Unicode.
char cp437ToAscii(unsigned char code);

}  // namespace console
