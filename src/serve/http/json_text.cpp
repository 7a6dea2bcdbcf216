/*
 * Parses two narrow JSON shapes, an array of strings and a flat object, and writes string
 * literals. One reader moves a single cursor through the text; its methods give nullopt or false
 * at the first mismatch and do not put the cursor back, so the whole parse is given up then. Bytes
 * from 0x80 up pass the same UTF-8 check both ways: reading refuses a bad sequence, writing
 * replaces it.
 */
#include "serve/http/json_text.h"

#include <cstdio>

#include "console/cp437.h"

namespace serve {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8Length(std::string_view text) {
  // `text` must not be empty; the callers see to that.
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  // Leads 0xC0 and 0xC1 could only begin overlong forms, and those from 0xF5 up would pass
  // U+10FFFF; they leave the length 0, as does a stray continuation byte.
  if (lead >= 0xC2 && lead < 0xE0) length = 2;
  else if (lead >= 0xE0 && lead < 0xF0) length = 3;
  else if (lead >= 0xF0 && lead < 0xF5) length = 4;
  if (length == 0 || text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  }
  // The second byte settles what the lead leaves open: overlong forms after 0xE0 and 0xF0,
  // surrogates after 0xED, values past U+10FFFF after 0xF4. So ED A0 80, which would be U+D800,
  // gives 0.
  const auto second = static_cast<unsigned char>(text[1]);
  if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
      (lead == 0xF4 && second >= 0x90))
    return 0;
  return length;
}

}  // namespace

bool validUtf8(std::string_view text) {
  while (!text.empty()) {
    // ASCII is counted here because utf8Length gives 0 for it.
    const std::size_t length = static_cast<unsigned char>(text[0]) < 0x80 ? 1 : utf8Length(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

namespace {

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  bool done() {
    skipBlanks();
    return at_ == text_.size();
  }
  bool take(char c) {
    if (!next(c)) return false;
    ++at_;
    return true;
  }
  // Whether c comes next, past blanks; it is not taken.
  bool next(char c) {
    skipBlanks();
    return at_ < text_.size() && text_[at_] == c;
  }
  std::optional<std::vector<std::string>> stringArray() {
    std::vector<std::string> strings;
    if (!take('[')) return std::nullopt;
    // Only here may the bracket close without a string before it: after a comma string() needs a
    // quote, so `["1",]` is refused.
    if (take(']')) return strings;
    do {
      auto text = string();
      if (!text) return std::nullopt;
      strings.push_back(std::move(*text));
    } while (take(','));
    if (!take(']')) return std::nullopt;
    return strings;
  }
  std::optional<std::string> string() {
    if (!take('"')) return std::nullopt;
    std::string out;
    while (at_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return out;
      }
      // JSON allows control characters in a string only as escapes.
      if (c < 0x20) return std::nullopt;
      if (c == '\\') {
        if (!escape(out)) return std::nullopt;
      } else if (c >= 0x80) {
        const std::size_t length = utf8Length(text_.substr(at_));
        if (length == 0) return std::nullopt;
        out += text_.substr(at_, length);
        at_ += length;
      } else {
        out += static_cast<char>(c);
        ++at_;
      }
    }
    // The text ended before the closing quote.
    return std::nullopt;
  }

 private:
  void skipBlanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) ++at_;
  }

  std::optional<char32_t> hexQuad() {
    // at_ never passes the end, so the subtraction cannot wrap.
    if (text_.size() - at_ < 4) return std::nullopt;
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      int digit = -1;
      if (c >= '0' && c <= '9') digit = c - '0';
      else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
  }

  // After the backslash; a lone surrogate is no character.
  bool escape(std::string& out) {
    // The cursor still stands on the backslash.
    ++at_;
    if (at_ >= text_.size()) return false;
    const char kind = text_[at_++];
    // The two strings run in parallel: 'n' is at index 5 in the first, the newline at index 5 in
    // the second.
    constexpr std::string_view simple = "\"\\/bfnrt";
    constexpr std::string_view meant = "\"\\/\b\f\n\r\t";
    if (const auto found = simple.find(kind); found != std::string_view::npos) {
      out += meant[found];
      return true;
    }
    if (kind != 'u') return false;
    auto unit = hexQuad();
    if (!unit || (*unit >= 0xDC00 && *unit < 0xE000)) return false;
    if (*unit >= 0xD800 && *unit < 0xDC00) {
      if (text_.substr(at_, 2) != "\\u") return false;
      at_ += 2;
      const auto low = hexQuad();
      if (!low || *low < 0xDC00 || *low >= 0xE000) return false;
      // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      unit = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
    }
    console::appendUtf8(out, *unit);
    return true;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<std::vector<std::string>> jsonStringArray(std::string_view json) {
  JsonReader in(json);
  auto strings = in.stringArray();
  // Anything but blanks after the array makes the whole text invalid.
  if (!strings || !in.done()) return std::nullopt;
  return strings;
}

std::optional<std::map<std::string, JsonMember>> jsonFlatObject(std::string_view json) {
  JsonReader in(json);
  std::map<std::string, JsonMember> members;
  if (!in.take('{')) return std::nullopt;
  if (!in.take('}')) {
    do {
      auto name = in.string();
      // Without the check for a repeated name, emplace would silently keep the first value.
      if (!name || members.contains(*name) || !in.take(':')) return std::nullopt;
      JsonMember member;
      // The bracket is only looked at, since stringArray takes it itself. A number, `true` or a
      // nested object goes to string() and fails for want of a quote.
      if (in.next('[')) member.strings = in.stringArray();
      else member.text = in.string();
      if (!member.strings && !member.text) return std::nullopt;
      members.emplace(std::move(*name), std::move(member));
    } while (in.take(','));
    if (!in.take('}')) return std::nullopt;
  }
  if (!in.done()) return std::nullopt;
  return members;
}

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = utf8Length(text.substr(i));
      if (length == 0) {
        out += "\\ufffd";
        // Just one byte is skipped, so a good character after a broken sequence survives: E2 82 41
        // becomes two replacements and an A.
        ++i;
      } else {
        out += text.substr(i, length);
        i += length;
      }
      continue;
    }
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      // Six characters and the terminating null fit.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

}  // namespace serve
