/*
 * Converts between the one-byte codes of code page 437, Unicode, UTF-8 and plain ASCII. The
 * upper-half table serves both directions, read by index towards Unicode and searched on the way
 * back, so an edit to it changes both. Typed characters that the table lacks get a second chance
 * through iconv's transliteration. Input that cannot be converted comes back as an empty optional,
 * except towards ASCII, where every code yields some character.
 */
#include "console/cp437.h"

#include <iconv.h>
#include <locale.h>

#include <array>
#include <memory>

namespace console {

namespace {

// Indexed by the code itself and used only towards Unicode: unicodeToCp437 does not search it, so
// a heart shown for code 3 does not turn back into 3.
constexpr std::array<char32_t, 32> controlGlyphs = {
    U' ',     U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};

// Entry 0 is code 128, so the order is the encoding. upperAscii runs parallel to it and must keep
// the same 128 places.
constexpr std::array<char32_t, 128> upperHalf = {
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0'};

// ASCII stand-ins for the upper half, in the same order.
constexpr std::string_view upperAscii =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?-!24!<>"
    "###|++++++|+++++"
    "++++-+++++++=+++"
    "+++++++++++#####"
    "aBGpSsutFTOd8fen"
    "=+><()/=o..Vn2# ";

// glibc's transliteration follows the thread's locale, and the C locale knows
// little of it: it is done in C.UTF-8, so that every locale gets the same letters.
locale_t transliterationLocale() {
  // Made once and kept for the whole process. If C.UTF-8 is not available this is null, and the
  // conversion runs in the thread's own locale.
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return locale;
}

struct ConversionCloser {
  void operator()(void* conversion) const { iconv_close(static_cast<iconv_t>(conversion)); }
};

std::optional<unsigned char> transliterated(char32_t character) {
  const locale_t locale = transliterationLocale();
  // Switches the calling thread only, not the process. The switch has to cover both the opening of
  // the conversion and its use.
  const locale_t previous = locale ? uselocale(locale) : locale_t{};
  const std::unique_ptr<void, ConversionCloser> conversion(iconv_open("CP437//TRANSLIT", "UTF-32LE"));
  std::array<char, 4> in{};
  // Lays the character out low byte first, as UTF-32LE demands on any machine: U+20AC becomes AC
  // 20 00 00.
  for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<char>((character >> (8 * i)) & 0xFF);
  // Room for more than one byte, so that a transliteration into several letters completes and is
  // then refused by its length.
  std::array<char, 8> out{};
  char* inAt = in.data();
  char* outAt = out.data();
  std::size_t inLeft = in.size();
  std::size_t outLeft = out.size();
  // A failed iconv_open returns -1, not null, so a null test would miss it.
  const bool converted = conversion.get() != reinterpret_cast<void*>(-1) &&
                         iconv(static_cast<iconv_t>(conversion.get()), &inAt, &inLeft, &outAt, &outLeft) != static_cast<std::size_t>(-1);
  // Restored before the first return, so that no outcome leaves the caller's thread in another
  // locale.
  if (locale) uselocale(previous);
  // One byte, and not the question mark that stands for a character without a transliteration.
  if (!converted || outAt - out.data() != 1 || out[0] == '?') return std::nullopt;
  return static_cast<unsigned char>(out[0]);
}

bool isControl(char32_t character) { return character < 0x20 || (character >= 0x7F && character < 0xA0); }

}  // namespace

char32_t cp437ToUnicode(unsigned char code) {
  if (code < 32) return controlGlyphs[code];
  if (code == 127) return U'\u2302';
  if (code < 128) return code;
  return upperHalf[code - 128];
}

// Codes below 32 and code 127 are never returned, although cp437ToUnicode gives them glyphs.
std::optional<unsigned char> unicodeToCp437(char32_t character) {
  if (character >= 32 && character < 127) return static_cast<unsigned char>(character);
  for (unsigned code = 128; code < 256; ++code) {
    if (upperHalf[code - 128] == character) return static_cast<unsigned char>(code);
  }
  return std::nullopt;
}

std::optional<unsigned char> typedCp437(char32_t character) {
  // Refused before the conversion, which could pass a control such as a tab through as a byte.
  if (isControl(character)) return std::nullopt;
  // The exact match goes first, so é stays code 130 instead of being reduced to a plain e.
  if (const auto code = unicodeToCp437(character)) return code;
  return transliterated(character);
}

// Does not validate: the caller must pass a real code point. U+2665 takes the three-byte branch
// and becomes E2 99 A5.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char b : bytes) appendUtf8(out, cp437ToUnicode(static_cast<unsigned char>(b)));
  return out;
}

// All or nothing: one malformed sequence rejects the whole text, while empty input gives an empty
// string, not nullopt.
std::optional<std::u32string> decodeUtf8(std::string_view bytes) {
  std::u32string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // Length 0 marks a byte that cannot lead: a continuation byte, C0 and C1, which could only
    // begin overlong forms, and F5 upwards, beyond Unicode's end.
    const int length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                                                   : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    // Checked before the continuation bytes are read, so a sequence cut off at the end is refused
    // without reading past it.
    if (length == 0 || i + static_cast<std::size_t>(length) > bytes.size()) return std::nullopt;
    // The mask drops the length bits: for three bytes it is 0x7F >> 3 = 0x0F, which leaves 2 of
    // the lead E2.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, surrogates and values past the last code point: E0 80 80 decodes to
    // 0, below the 0x800 that three bytes must reach, and F4 90 80 80 gives 0x110000.
    if (c < shortest[length] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return std::nullopt;
    out.push_back(c);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// Exactly one character for each code, so columns stay aligned.
char cp437ToAscii(unsigned char code) {
  if (code >= 32 && code < 127) return static_cast<char>(code);
  // The bell becomes a visible star; the other controls and 127 become blanks.
  if (code < 128) return code == 7 ? '*' : ' ';
  return upperAscii[code - 128];
}

}  // namespace console
