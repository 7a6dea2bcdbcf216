/*
 * A first-in, first-out queue that turns away the sixteenth key and leaves the fifteen waiting
 * untouched.
 */
#include "console/key_queue.h"

namespace console {

bool KeyQueue::push(Keystroke key) {
  if (keys_.size() >= capacity) return false;
  keys_.push_back(key);
  return true;
}

std::optional<Keystroke> KeyQueue::pop() {
  if (keys_.empty()) return std::nullopt;
  Keystroke key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace console
