#pragma once

#include <array>
#include <cstddef>

namespace frame {

// A store of slots numbered 1 to N, as the lesson counts them.
template <typename T, int N>
class Slots {
 public:
  static constexpr int count = N;

  T& operator[](int slot) { return slots_.at(static_cast<std::size_t>(slot - 1)); }
  const T& operator[](int slot) const { return slots_.at(static_cast<std::size_t>(slot - 1)); }

  auto begin() { return slots_.begin(); }
  auto end() { return slots_.end(); }
  auto begin() const { return slots_.begin(); }
  auto end() const { return slots_.end(); }

  friend bool operator==(const Slots&, const Slots&) = default;

 private:
  std::array<T, N> slots_{};
};

}  // namespace frame
