#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "console/keystroke.h"

namespace console {

// Turns the bytes a terminal sends into the PC's keystrokes: ASCII as it is,
// UTF-8 letters as their code page 437 byte, and the escape sequences of the
// common terminals (xterm, VT220, rxvt, the Linux console) as character 0 plus
// the scan code. Knows no time: the caller calls expire() once a sequence has
// waited too long for its next byte, which is how a lone Esc becomes a key.
// There is no Alt: Esc and the key after it are two keys.
class KeyDecoder {
 public:
  // How long a started sequence may wait for its next byte before it expires.
  static constexpr long long sequenceTimeoutNs = 25'000'000;

  void feed(unsigned char byte);
  void feed(std::string_view bytes);
  // A lone Esc becomes the Esc key, Esc "[" and Esc "O" alone two keys; any other
  // unfinished sequence is dropped.
  void expire();

  // True while a sequence has begun and waits for more bytes.
  bool partial() const { return state_ != State::ground; }
  bool ready() const { return !keys_.empty(); }
  std::optional<Keystroke> take();

 private:
  enum class State { ground, escape, csi, linuxFunction, ss3, utf8 };

  void ground(unsigned char byte);
  void escape(unsigned char byte);
  void csi(unsigned char byte);
  void linuxFunction(unsigned char byte);
  void ss3(unsigned char byte);
  void utf8(unsigned char byte);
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
  char32_t codePoint_ = 0;
  char32_t smallestCodePoint_ = 0;
  int continuationsLeft_ = 0;
  bool afterCarriageReturn_ = false;
  std::deque<Keystroke> keys_;
};

}  // namespace console
