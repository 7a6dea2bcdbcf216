#pragma once

#include <cstdint>

namespace console {

// The fixed pseudo-random generator: the same sequence after every restart.
class RandomSource {
 public:
  void restart() { state_ = startState; }
  // Next value in [0, 1).
  double next();

 private:
  static constexpr std::uint32_t startState = 0xFFFFFFFFu;
  std::uint32_t state_ = startState;
};

}  // namespace console
