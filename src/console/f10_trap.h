#pragma once

namespace console {

// The F10 trap. While armed, an F10 press is never a key: it fires the trap,
// which is taken at the next check and then held until the next reset.
class F10Trap {
 public:
  enum class State { off, armed, fired, held };

  void reset() { state_ = State::off; }
  // Arming a held trap does nothing.
  void arm() {
    if (state_ == State::off) state_ = State::armed;
  }
  void hold() { state_ = State::held; }

  // True when the press was the trap's (fired or swallowed), false when it is a key.
  bool press() {
    switch (state_) {
      case State::off: return false;
      case State::armed: state_ = State::fired; return true;
      case State::fired:
      case State::held: return true;
    }
    return true;
  }

  // True once, when a fired trap is taken; from then on it is held.
  bool take() {
    if (state_ != State::fired) return false;
    state_ = State::held;
    return true;
  }

  State state() const { return state_; }

 private:
  State state_ = State::off;
};

}  // namespace console
