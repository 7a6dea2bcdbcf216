#include "console/terminal/key_decoder.h"

#include <array>
#include <charconv>

#include "console/cp437.h"

namespace console {

namespace {

constexpr unsigned char escapeByte = 0x1B;
constexpr unsigned char deleteByte = 0x7F;
// Ctrl-@ (Ctrl-2) sends NUL; the PC gives it as character 0 with this scan code.
constexpr std::uint8_t ctrlAtScan = 3;
// Parameters longer than this belong to no key.
constexpr std::size_t longestParameters = 16;

constexpr Keystroke functionKey(int n) {
  return Keystroke::extended(static_cast<std::uint8_t>(n <= 10 ? scan::f1 + n - 1 : scan::f11 + n - 11));
}

struct LetterKey {
  unsigned char final;
  Keystroke key;
};

// The final letters shared by CSI and SS3 sequences; lower-case arrows are rxvt's shifted or Ctrl ones.
constexpr std::array<LetterKey, 14> letterKeys = {{
    {'A', Keystroke::extended(scan::up)},    {'B', Keystroke::extended(scan::down)},
    {'C', Keystroke::extended(scan::right)}, {'D', Keystroke::extended(scan::left)},
    {'a', Keystroke::extended(scan::up)},    {'b', Keystroke::extended(scan::down)},
    {'c', Keystroke::extended(scan::right)}, {'d', Keystroke::extended(scan::left)},
    {'H', Keystroke::extended(scan::home)},  {'F', Keystroke::extended(scan::end)},
    {'P', functionKey(1)},                   {'Q', functionKey(2)},
    {'R', functionKey(3)},                   {'S', functionKey(4)},
}};

// The numeric keypad in application mode (SS3 only).
constexpr std::string_view keypadFinals = "jklmnopqrstuvwxyX";
constexpr std::string_view keypadCharacters = "*+,-./0123456789=";
constexpr unsigned char keypadEnterFinal = 'M';

struct NumberedKey {
  int number;
  Keystroke key;
};

// CSI n ~ (VT220, xterm, Linux console; rxvt also ends them with $, ^ or @).
// 25 to 34 are Shift-F3 to Shift-F10 on rxvt and the Linux console.
constexpr std::array<NumberedKey, 28> numberedKeys = {{
    {1, Keystroke::extended(scan::home)},   {2, Keystroke::extended(scan::insert)},
    {3, Keystroke::extended(scan::del)},    {4, Keystroke::extended(scan::end)},
    {5, Keystroke::extended(scan::pageUp)}, {6, Keystroke::extended(scan::pageDown)},
    {7, Keystroke::extended(scan::home)},   {8, Keystroke::extended(scan::end)},
    {11, functionKey(1)},                   {12, functionKey(2)},
    {13, functionKey(3)},                   {14, functionKey(4)},
    {15, functionKey(5)},                   {17, functionKey(6)},
    {18, functionKey(7)},                   {19, functionKey(8)},
    {20, functionKey(9)},                   {21, functionKey(10)},
    {23, functionKey(11)},                  {24, functionKey(12)},
    {25, functionKey(3)},                   {26, functionKey(4)},
    {28, functionKey(5)},                   {29, functionKey(6)},
    {31, functionKey(7)},                   {32, functionKey(8)},
    {33, functionKey(9)},                   {34, functionKey(10)},
}};

constexpr std::string_view numberedFinals = "~$^@";

bool isParameter(unsigned char byte) { return byte >= 0x30 && byte <= 0x3F; }
bool isIntermediate(unsigned char byte) { return byte >= 0x20 && byte <= 0x2F; }
bool isFinal(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }
bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

std::optional<Keystroke> letterKey(unsigned char final) {
  for (const auto& entry : letterKeys) {
    if (entry.final == final) return entry.key;
  }
  return std::nullopt;
}

std::optional<Keystroke> numberedKey(std::string_view parameters) {
  int number = 0;
  const auto end = parameters.substr(0, parameters.find(';'));
  const auto [stop, error] = std::from_chars(end.data(), end.data() + end.size(), number);
  if (error != std::errc{} || stop != end.data() + end.size()) return std::nullopt;
  for (const auto& entry : numberedKeys) {
    if (entry.number == number) return entry.key;
  }
  return std::nullopt;
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes) {
  for (char byte : bytes) feed(static_cast<unsigned char>(byte));
}

void KeyDecoder::feed(unsigned char byte) {
  switch (state_) {
    case State::ground: ground(byte); break;
    case State::escape: escape(byte); break;
    case State::csi: csi(byte); break;
    case State::linuxFunction: linuxFunction(byte); break;
    case State::ss3: ss3(byte); break;
    case State::utf8: utf8(byte); break;
  }
}

void KeyDecoder::expire() {
  if (state_ == State::escape) emit(Keystroke::of(ascii::escape));
  state_ = State::ground;
}

std::optional<Keystroke> KeyDecoder::take() {
  if (keys_.empty()) return std::nullopt;
  const Keystroke key = keys_.front();
  keys_.pop_front();
  return key;
}

void KeyDecoder::ground(unsigned char byte) {
  // A terminal in new-line mode sends CR LF for one Enter.
  const bool lineFeedOfEnter = afterCarriageReturn_ && byte == '\n';
  afterCarriageReturn_ = byte == '\r';
  if (lineFeedOfEnter) return;

  if (byte == escapeByte) {
    state_ = State::escape;
  } else if (byte == '\r' || byte == '\n') {
    emit(enterKey);
  } else if (byte == deleteByte || byte == ascii::backspace) {
    emit(Keystroke::of(ascii::backspace));
  } else if (byte == 0) {
    emit(Keystroke::extended(ctrlAtScan));
  } else if (byte < 0x80) {
    emit(Keystroke::of(byte));
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    codePoint_ = byte & 0x1Fu;
    continuationsLeft_ = 1;
    smallestCodePoint_ = 0x80;
    state_ = State::utf8;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    codePoint_ = byte & 0x0Fu;
    continuationsLeft_ = 2;
    smallestCodePoint_ = 0x800;
    state_ = State::utf8;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    codePoint_ = byte & 0x07u;
    continuationsLeft_ = 3;
    smallestCodePoint_ = 0x10000;
    state_ = State::utf8;
  }
  // Anything else is a stray continuation or a byte UTF-8 never uses: ignored.
}

void KeyDecoder::escape(unsigned char byte) {
  if (byte == '[') {
    beginSequence(State::csi);
  } else if (byte == 'O') {
    beginSequence(State::ss3);
  } else if (byte == escapeByte) {
    emit(Keystroke::of(ascii::escape));
  } else if (byte >= 0x20 && byte < deleteByte) {
    // Alt with a character key: no key of the PC lesson.
    state_ = State::ground;
  } else {
    emit(Keystroke::of(ascii::escape));
    state_ = State::ground;
    ground(byte);
  }
}

void KeyDecoder::beginSequence(State state) {
  state_ = state;
  parameters_.clear();
  unreadable_ = false;
  hasIntermediate_ = false;
}

void KeyDecoder::abandonFor(unsigned char byte) {
  state_ = State::ground;
  ground(byte);
}

void KeyDecoder::csi(unsigned char byte) {
  if (byte == '[' && parameters_.empty() && !hasIntermediate_ && !unreadable_) {
    state_ = State::linuxFunction;
  } else if (isParameter(byte)) {
    // Private markers, sub-parameters and parameters after an intermediate belong to no key.
    const bool marker = byte >= '<' && byte <= '?';
    if (marker || byte == ':' || hasIntermediate_ || parameters_.size() == longestParameters) unreadable_ = true;
    if (!unreadable_) parameters_.push_back(static_cast<char>(byte));
  } else if (byte == '$' && !unreadable_ && !hasIntermediate_) {
    finishCsi(byte);
  } else if (isIntermediate(byte)) {
    hasIntermediate_ = true;
  } else if (isFinal(byte)) {
    finishCsi(byte);
  } else {
    abandonFor(byte);
  }
}

void KeyDecoder::finishCsi(unsigned char final) {
  state_ = State::ground;
  if (unreadable_ || hasIntermediate_) return;
  if (numberedFinals.find(static_cast<char>(final)) != std::string_view::npos) {
    if (const auto key = numberedKey(parameters_)) emit(*key);
    return;
  }
  // A letter key carries at most "1;modifier"; the modifier is not told apart.
  if (parameters_.find(';') != parameters_.rfind(';')) return;
  if (const auto key = letterKey(final)) emit(*key);
}

void KeyDecoder::linuxFunction(unsigned char byte) {
  if (!isFinal(byte)) {
    abandonFor(byte);
    return;
  }
  state_ = State::ground;
  if (byte >= 'A' && byte <= 'E') emit(functionKey(byte - 'A' + 1));
}

void KeyDecoder::ss3(unsigned char byte) {
  if (isParameter(byte)) {
    if (parameters_.size() < longestParameters) parameters_.push_back(static_cast<char>(byte));
  } else if (isFinal(byte)) {
    finishSs3(byte);
  } else {
    abandonFor(byte);
  }
}

void KeyDecoder::finishSs3(unsigned char final) {
  state_ = State::ground;
  if (final == keypadEnterFinal) {
    emit(enterKey);
  } else if (const auto at = keypadFinals.find(static_cast<char>(final)); at != std::string_view::npos) {
    emit(Keystroke::of(static_cast<unsigned char>(keypadCharacters[at])));
  } else if (const auto key = letterKey(final)) {
    emit(*key);
  }
}

void KeyDecoder::utf8(unsigned char byte) {
  if (!isContinuation(byte)) {
    abandonFor(byte);
    return;
  }
  codePoint_ = (codePoint_ << 6) | (byte & 0x3Fu);
  if (--continuationsLeft_ > 0) return;
  state_ = State::ground;
  const bool surrogate = codePoint_ >= 0xD800 && codePoint_ <= 0xDFFF;
  if (codePoint_ < smallestCodePoint_ || surrogate || codePoint_ > 0x10FFFF) return;
  if (const auto code = unicodeToCp437(codePoint_)) emit(Keystroke::of(*code));
}

}  // namespace console
