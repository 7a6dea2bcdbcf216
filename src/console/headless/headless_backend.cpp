/*
 * Plays a scripted session in virtual time. Scheduled keys wait in keys_, sorted by step, and now_
 * moves only in waitForInput, which jumps straight to the nearest of the next key, the
 * interruption and the deadline. readKey then hands out a key once its step has come.
 */
#include "console/headless/headless_backend.h"

#include <algorithm>

#include "console/failures.h"

namespace console {

void HeadlessBackend::typeAt(Steps at, Keystroke key) {
  // upper_bound puts the key behind those already set for the same step, so keys of one step are
  // read in the order they were typed.
  const auto later = std::upper_bound(keys_.begin(), keys_.end(), at,
                                      [](Steps t, const auto& entry) { return t < entry.first; });
  keys_.insert(later, {at, key});
}

void HeadlessBackend::present(const TextGrid& grid, bool cursorShown) {
  cursorShown_ = cursorShown;
  if (grid.version() == shownVersion_) return;
  shownVersion_ = grid.version();
  ++presents_;
  if (presentHook_) presentHook_(grid);
}

void HeadlessBackend::throwIfInterrupted() const {
  if (interruption_ && interruption_->first <= now_) throw RunInterrupted{interruption_->second};
}

std::optional<Keystroke> HeadlessBackend::readKey() {
  throwIfInterrupted();
  if (!keyReady()) return std::nullopt;
  const Keystroke key = keys_.front().second;
  keys_.pop_front();
  return key;
}

void HeadlessBackend::waitForInput(std::optional<Steps> deadline) {
  // The hook runs before anything is checked because it may type a key or interrupt, and both must
  // count for this very wait.
  if (hook_) hook_(!deadline.has_value());
  throwIfInterrupted();
  if (keyReady()) return;
  std::optional<Steps> wakeAt = deadline;
  const auto sooner = [&wakeAt](Steps at) { wakeAt = wakeAt ? std::min(*wakeAt, at) : at; };
  if (!keys_.empty()) sooner(keys_.front().first);
  if (interruption_) sooner(interruption_->first);
  if (!wakeAt) throw HeadlessIdle{now_, false};
  if (*wakeAt > stepLimit_) throw HeadlessIdle{now_, true};
  now_ = *wakeAt;
  throwIfInterrupted();
}

}  // namespace console
