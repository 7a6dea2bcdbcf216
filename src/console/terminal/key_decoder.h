#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/keystroke.h"

namespace console {

// Turns the bytes a terminal sends into the PC's keystrokes: ASCII as it is,
// letters in the locale's character set as their code page 437 byte (or the
// closest letter there), and the escape sequences of the
// common terminals (xterm, VT220, rxvt, the Linux console) as character 0 plus
// the scan code. Knows no time: the caller calls expire() once a sequence has
// waited too long for its next byte, which is how a lone Esc becomes a key.
// There is no Alt: Esc and the key after it are two keys.
class KeyDecoder {
 public:
  // How long a started sequence may wait for its next byte before it expires.
  static constexpr long long sequenceTimeoutNs = 25'000'000;

  // Typed text comes in this character set, by its iconv name (the locale's
  // nl_langinfo(CODESET)); UTF-8 where iconv does not know it.
  explicit KeyDecoder(std::string_view characterSet = "UTF-8");

  void feed(unsigned char byte);
  void feed(std::string_view bytes);
  // A lone Esc becomes the Esc key, Esc "[" and Esc "O" alone two keys; any other
  // unfinished sequence is dropped.
  void expire();

  // True while a sequence has begun and waits for more bytes.
  bool partial() const { return state_ != State::ground; }
  bool ready() const { return !keys_.empty(); }
  std::optional<Keystroke> take();
  // True once for any typed characters since the last call that gave no key:
  // bytes that are no character of the set, or characters with no code page 437 letter.
  bool takeRefused();

 private:
  enum class State { ground, escape, csi, linuxFunction, ss3, text };

  struct ConversionCloser {
    void operator()(void* conversion) const;
  };

  void ground(unsigned char byte);
  void escape(unsigned char byte);
  void csi(unsigned char byte);
  void linuxFunction(unsigned char byte);
  void ss3(unsigned char byte);
  void text(unsigned char byte);
  void convertText();
  void typed(char32_t character);
  void beginSequence(State state);
  // A byte that cannot continue the sequence: the sequence is dropped and the byte read afresh.
  void abandonFor(unsigned char byte);
  void giveBackIntroducer();
  void finishCsi(unsigned char final);
  void finishSs3(unsigned char final);
  void emit(Keystroke key) { keys_.push_back(key); }
  void emit(std::optional<Keystroke> key) {
    if (key) emit(*key);
  }

  State state_ = State::ground;
  std::string parameters_;
  bool unreadable_ = false;
  bool hasIntermediate_ = false;
  std::unique_ptr<void, ConversionCloser> conversion_;
  std::string textBytes_;
  bool refused_ = false;
  bool afterCarriageReturn_ = false;
  std::deque<Keystroke> keys_;
};

}  // namespace console
