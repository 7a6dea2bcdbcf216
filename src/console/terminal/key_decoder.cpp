#include "console/terminal/key_decoder.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <utility>

#include "console/cp437.h"

namespace console {

namespace {

constexpr unsigned char escapeByte = 0x1B;
constexpr unsigned char deleteByte = 0x7F;
// Ctrl-@ (Ctrl-2) sends NUL; the PC gives it as character 0 with this scan code.
constexpr std::uint8_t ctrlAtScan = 3;
// Parameters longer than this belong to no key.
constexpr std::size_t longestParameters = 16;

// What a sequence names: a function key (1 to 12), which keeps the modifiers held
// with it, or another key, whose modifiers the PC keyboard does not tell apart.
struct NamedKey {
  int function = 0;
  Keystroke key{};
  // rxvt and the Linux console send Shift-F3 to Shift-F10 as numbers of their own.
  bool shifted = false;
};

constexpr NamedKey fn(int number, bool shifted = false) { return {number, {}, shifted}; }
constexpr NamedKey cursor(std::uint8_t code) { return {0, Keystroke::extended(code), false}; }

struct LetterKey {
  unsigned char final;
  NamedKey key;
};

// The final letters shared by CSI and SS3 sequences; lower-case arrows are rxvt's shifted or Ctrl ones.
constexpr std::array<LetterKey, 14> letterKeys = {{
    {'A', cursor(scan::up)},    {'B', cursor(scan::down)}, {'C', cursor(scan::right)}, {'D', cursor(scan::left)},
    {'a', cursor(scan::up)},    {'b', cursor(scan::down)}, {'c', cursor(scan::right)}, {'d', cursor(scan::left)},
    {'H', cursor(scan::home)},  {'F', cursor(scan::end)},  {'P', fn(1)},              {'Q', fn(2)},
    {'R', fn(3)},               {'S', fn(4)},
}};

// The numeric keypad in application mode (SS3 only).
constexpr std::string_view keypadFinals = "jklmnopqrstuvwxyX";
constexpr std::string_view keypadCharacters = "*+,-./0123456789=";
constexpr unsigned char keypadEnterFinal = 'M';

struct NumberedKey {
  int number;
  NamedKey key;
};

// CSI n ~ (VT220, xterm, Linux console; rxvt also ends them with $, ^ or @).
constexpr std::array<NumberedKey, 28> numberedKeys = {{
    {1, cursor(scan::home)},   {2, cursor(scan::insert)}, {3, cursor(scan::del)},    {4, cursor(scan::end)},
    {5, cursor(scan::pageUp)}, {6, cursor(scan::pageDown)}, {7, cursor(scan::home)}, {8, cursor(scan::end)},
    {11, fn(1)},               {12, fn(2)},               {13, fn(3)},               {14, fn(4)},
    {15, fn(5)},               {17, fn(6)},               {18, fn(7)},               {19, fn(8)},
    {20, fn(9)},               {21, fn(10)},              {23, fn(11)},              {24, fn(12)},
    {25, fn(3, true)},         {26, fn(4, true)},         {28, fn(5, true)},         {29, fn(6, true)},
    {31, fn(7, true)},         {32, fn(8, true)},         {33, fn(9, true)},         {34, fn(10, true)},
}};

// rxvt's finals: plain, Shift, Ctrl, Ctrl-Shift.
constexpr std::string_view numberedFinals = "~$^@";

bool isParameter(unsigned char byte) { return byte >= 0x30 && byte <= 0x3F; }
bool isIntermediate(unsigned char byte) { return byte >= 0x20 && byte <= 0x2F; }
bool isFinal(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }
// No character set the terminal may use takes more bytes for one character.
constexpr std::size_t longestCharacter = 8;
const auto noConversion = reinterpret_cast<iconv_t>(-1);

iconv_t openConversion(std::string_view characterSet) {
  const iconv_t conversion = iconv_open("UTF-32LE", std::string(characterSet).c_str());
  return conversion != noConversion ? conversion : iconv_open("UTF-32LE", "UTF-8");
}

std::optional<NamedKey> letterKey(unsigned char final) {
  for (const auto& entry : letterKeys) {
    if (entry.final == final) return entry.key;
  }
  return std::nullopt;
}

std::optional<NamedKey> numberedKey(int number) {
  for (const auto& entry : numberedKeys) {
    if (entry.number == number) return entry.key;
  }
  return std::nullopt;
}

// A field of digits; an empty one takes the default.
std::optional<int> numberField(std::string_view field, int empty) {
  if (field.empty()) return empty;
  int number = 0;
  const auto [stop, error] = std::from_chars(field.data(), field.data() + field.size(), number);
  if (error != std::errc{} || stop != field.data() + field.size()) return std::nullopt;
  return number;
}

// xterm's modifier parameter is 1 plus the bits of Shift (1), Alt (2) and Ctrl (4).
// Meta, Super and Hyper have no key on the PC: nothing then.
std::optional<KeyModifiers> xtermModifiers(int code) {
  if (code < 1 || code > 8) return std::nullopt;
  const int bits = code - 1;
  return KeyModifiers{(bits & 1) != 0, (bits & 4) != 0, (bits & 2) != 0};
}

std::optional<Keystroke> resolve(const NamedKey& named, std::optional<KeyModifiers> held) {
  if (named.function == 0) return named.key;
  if (!held) return std::nullopt;
  held->shift = held->shift || named.shifted;
  return functionKey(named.function, *held);
}

}  // namespace

void KeyDecoder::ConversionCloser::operator()(void* conversion) const { iconv_close(static_cast<iconv_t>(conversion)); }

KeyDecoder::KeyDecoder(std::string_view characterSet) {
  if (const iconv_t conversion = openConversion(characterSet); conversion != noConversion) conversion_.reset(conversion);
}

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
    case State::text: text(byte); break;
  }
}

void KeyDecoder::expire() {
  if (state_ == State::escape) emit(Keystroke::of(ascii::escape));
  // A character cut short is no character.
  if (state_ == State::text) refused_ = true;
  textBytes_.clear();
  giveBackIntroducer();
  state_ = State::ground;
}

bool KeyDecoder::takeRefused() { return std::exchange(refused_, false); }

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
  } else {
    state_ = State::text;
    text(byte);
  }
}

void KeyDecoder::escape(unsigned char byte) {
  if (byte == '[') {
    beginSequence(State::csi);
  } else if (byte == 'O') {
    beginSequence(State::ss3);
  } else if (byte == escapeByte) {
    emit(Keystroke::of(ascii::escape));
  } else {
    // The lesson has no Alt: Esc and the key after it are two keys, however quick.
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
  giveBackIntroducer();
  state_ = State::ground;
  ground(byte);
}

// Esc then "[" or "O", with nothing of a sequence after them, were typed as two keys.
void KeyDecoder::giveBackIntroducer() {
  const bool bare = parameters_.empty() && !hasIntermediate_ && !unreadable_;
  if (!bare || (state_ != State::csi && state_ != State::ss3)) return;
  emit(Keystroke::of(ascii::escape));
  emit(Keystroke::of(state_ == State::csi ? '[' : 'O'));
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
  // One number, or two: the key's and xterm's modifier parameter.
  const std::string_view parameters = parameters_;
  const auto split = parameters.find(';');
  if (split != std::string_view::npos && parameters.find(';', split + 1) != std::string_view::npos) return;
  const auto number = numberField(parameters.substr(0, split), 0);
  const auto modifierCode =
      split == std::string_view::npos ? std::optional<int>(1) : numberField(parameters.substr(split + 1), 1);
  if (!number || !modifierCode) return;
  auto held = xtermModifiers(*modifierCode);

  if (const auto rxvt = numberedFinals.find(static_cast<char>(final)); rxvt != std::string_view::npos) {
    if (held) {
      held->shift = held->shift || rxvt == 1 || rxvt == 3;
      held->ctrl = held->ctrl || rxvt >= 2;
    }
    if (const auto named = numberedKey(*number)) emit(resolve(*named, held));
    return;
  }
  if (const auto named = letterKey(final)) emit(resolve(*named, held));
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
  } else if (const auto named = letterKey(final)) {
    // Old xterms put the modifier parameter between SS3 and the letter.
    const auto modifierCode = numberField(parameters_, 1);
    emit(resolve(*named, modifierCode ? xtermModifiers(*modifierCode) : std::nullopt));
  }
}

void KeyDecoder::text(unsigned char byte) {
  textBytes_.push_back(static_cast<char>(byte));
  convertText();
}

// The bytes so far as characters of the set: complete ones are typed, a
// beginning waits for the rest, and a byte that begins no character is refused
// while the bytes after it are read afresh.
void KeyDecoder::convertText() {
  std::array<char, 4 * longestCharacter> out{};
  char* in = textBytes_.data();
  std::size_t inLeft = textBytes_.size();
  char* outAt = out.data();
  std::size_t outLeft = out.size();
  int error = EILSEQ;
  if (conversion_) {
    const auto conversion = static_cast<iconv_t>(conversion_.get());
    iconv(conversion, nullptr, nullptr, nullptr, nullptr);
    error = iconv(conversion, &in, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1) ? errno : 0;
  }
  for (const char* at = out.data(); at + 4 <= outAt; at += 4) {
    char32_t character = 0;
    for (int i = 3; i >= 0; --i) character = character << 8 | static_cast<unsigned char>(at[i]);
    typed(character);
  }
  std::string rest(in, inLeft);
  if (error == EINVAL && rest.size() < longestCharacter) {
    textBytes_ = std::move(rest);
    return;
  }
  textBytes_.clear();
  state_ = State::ground;
  if (error != 0 && !rest.empty()) {
    refused_ = true;
    rest.erase(0, 1);
  }
  feed(rest);
}

void KeyDecoder::typed(char32_t character) {
  // A control that comes as text (the C1 controls) is no key.
  if (character < 0x20 || (character >= 0x7F && character < 0xA0)) return;
  if (const auto code = typedCp437(character)) emit(Keystroke::of(*code));
  else refused_ = true;
}

}  // namespace console
