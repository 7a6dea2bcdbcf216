/*
 * Turns raw name bytes into text that can be shown, in one pass from front to back. visibleName
 * asks decodeUtf8 for one character at a time, then copies it, escapes it, or escapes a single
 * byte where decoding failed.
 */
#include "report/visible_text.h"

#include <cstdio>
#include <optional>


namespace report {

namespace {

struct Decoded {
  char32_t character;
  std::size_t length;
};

// The character at the start of `bytes`, if they start with well-formed UTF-8.
std::optional<Decoded> decodeUtf8(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return Decoded{lead, 1};
  std::size_t length = 0;
  char32_t character = 0;
  char32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) length = 2, character = lead & 0x1Fu, smallest = 0x80;
  else if ((lead & 0xF0) == 0xE0) length = 3, character = lead & 0x0Fu, smallest = 0x800;
  else if ((lead & 0xF8) == 0xF0) length = 4, character = lead & 0x07u, smallest = 0x10000;
  else return std::nullopt;
  if (bytes.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    character = (character << 6) | (byte(i) & 0x3Fu);
  }
  // Refuses longer spellings than needed, surrogates and values past the end of Unicode: C0 AF
  // would come to 0x2F, below the 0x80 that two bytes must reach.
  if (character < smallest || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF))
    return std::nullopt;
  return Decoded{character, length};
}

// Characters a terminal or a page would act on rather than show.
bool needsEscape(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

void appendEscape(std::string& out, const char* format, unsigned value) {
  char text[12];
  std::snprintf(text, sizeof text, format, value);
  out += text;
}

}  // namespace

std::string visibleName(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const auto decoded = decodeUtf8(bytes);
    if (!decoded) {
      appendEscape(out, "\\x%02X", static_cast<unsigned char>(bytes.front()));
      // Only one byte is dropped, so decoding starts afresh at the next one and a good character
      // after a bad byte is kept.
      bytes.remove_prefix(1);
      continue;
    }
    const char32_t c = decoded->character;
    if (c == U'\\') out += "\\\\";
    else if (c < 0x80 && needsEscape(c)) appendEscape(out, "\\x%02X", static_cast<unsigned>(c));
    else if (needsEscape(c)) appendEscape(out, "\\u%04X", static_cast<unsigned>(c));
    else out.append(bytes.substr(0, decoded->length));
    bytes.remove_prefix(decoded->length);
  }
  return out;
}

std::string visiblePath(const std::filesystem::path& path) { return visibleName(path.native()); }

}  // namespace report
