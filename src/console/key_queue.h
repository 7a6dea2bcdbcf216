#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "console/keystroke.h"

namespace console {

// The keyboard's type-ahead buffer: keys wait in the order typed; a key typed
// while it is full is lost, as on the PC.
class KeyQueue {
 public:
  static constexpr std::size_t capacity = 15;

  // False when the key was dropped because the queue is full.
  bool push(Keystroke key);
  std::optional<Keystroke> pop();
  bool empty() const { return keys_.empty(); }
  std::size_t size() const { return keys_.size(); }
  void clear() { keys_.clear(); }
  std::vector<Keystroke> waiting() const { return {keys_.begin(), keys_.end()}; }

 private:
  std::deque<Keystroke> keys_;
};

}  // namespace console
