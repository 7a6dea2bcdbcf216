#include "console/headless/headless_backend.h"

#include <algorithm>

namespace console {

void HeadlessBackend::typeAt(Steps at, Keystroke key) {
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

std::optional<Keystroke> HeadlessBackend::readKey() {
  if (!keyReady()) return std::nullopt;
  const Keystroke key = keys_.front().second;
  keys_.pop_front();
  return key;
}

void HeadlessBackend::waitForInput(std::optional<Steps> deadline) {
  if (hook_) hook_(!deadline.has_value());
  if (keyReady()) return;
  const std::optional<Steps> nextKey =
      keys_.empty() ? std::nullopt : std::optional<Steps>(keys_.front().first);
  if (!deadline && !nextKey) throw HeadlessIdle{now_, false};
  const Steps wakeAt = deadline && (!nextKey || *deadline < *nextKey) ? *deadline : *nextKey;
  if (wakeAt > stepLimit_) throw HeadlessIdle{now_, true};
  now_ = wakeAt;
}

}  // namespace console
