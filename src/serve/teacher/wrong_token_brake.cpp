/*
 * Decides from a record kept per address whether a token may be compared now, has to wait or is
 * turned away. check() does it in one call, while begin() and finish() split the same steps around
 * a comparison made elsewhere: turnOf() before it, verdictOn() after it. A verdict from waitFor()
 * other than a drop takes up a place in `waiting` until answered() gives it back. One mutex guards
 * all the records.
 */
#include "serve/teacher/wrong_token_brake.h"

#include <algorithm>

namespace serve {

using Verdict = WrongTokenBrake::Verdict;

WrongTokenBrake::Address& WrongTokenBrake::entryOf(const std::string& address) {
  auto found = addresses_.find(address);
  if (found == addresses_.end()) {
    if (addresses_.size() >= settings_.addresses) forgetOne();
    found = addresses_.emplace(address, Address{}).first;
  }
  return found->second;
}

std::chrono::milliseconds WrongTokenBrake::waitAfter(int wrong) const {
  // Called only with more wrong tokens than free tries, so the shift is not negative; the 30 keeps
  // it in range. With the default settings the 6th wrong token waits 250 ms, the 7th 500 ms, and
  // from the 11th on 8000 ms.
  const int doublings = std::min(wrong - settings_.freeTries - 1, 30);
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::min(settings_.firstWait * (std::int64_t{1} << doublings), settings_.longestWait));
}

Verdict WrongTokenBrake::waitFor(Address& from, Verdict::Kind kind, Clock::duration length) {
  if (from.waiting >= settings_.waitingPerAddress) return Verdict{Verdict::Kind::drop};
  ++from.waiting;
  // Rounded up, so that a caller who waits this long does not come back just before the brake is
  // off.
  return Verdict{kind, std::chrono::ceil<std::chrono::milliseconds>(length)};
}

std::optional<Verdict> WrongTokenBrake::turnOf(Address& from, Clock::time_point now) {
  // A record with waiting requests or an open comparison is not reset, as answered() and finish()
  // still have to settle its counts.
  if (from.waiting == 0 && !from.comparing && now - from.last >= settings_.forgetAfter) from = Address{};
  if (now < from.brakedUntil) return waitFor(from, Verdict::Kind::later, from.brakedUntil - now);
  // One guess compared at a time: the next waits for the first wait's length.
  if (from.comparing) return waitFor(from, Verdict::Kind::later, settings_.firstWait);
  return std::nullopt;
}

Verdict WrongTokenBrake::verdictOn(Address& from, Clock::time_point now, bool matched) {
  if (matched) {
    // One token per wait, whichever it is.
    if (from.wrong > settings_.freeTries) from.brakedUntil = now + waitAfter(from.wrong);
    return {};
  }
  from.last = now;
  if (++from.wrong <= settings_.freeTries) return {Verdict::Kind::wrong};
  from.brakedUntil = now + waitAfter(from.wrong);
  return waitFor(from, Verdict::Kind::wrong, from.brakedUntil - now);
}

// `matches` runs with the mutex held, so it must not call back into this brake.
Verdict WrongTokenBrake::check(const std::string& address, Clock::time_point now, const std::function<bool()>& matches) {
  std::lock_guard lock(mutex_);
  Address& from = entryOf(address);
  if (auto wait = turnOf(from, now)) return *wait;
  return verdictOn(from, now, matches());
}

Verdict WrongTokenBrake::begin(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  Address& from = entryOf(address);
  if (auto wait = turnOf(from, now)) return *wait;
  from.comparing = true;
  return {};
}

Verdict WrongTokenBrake::finish(const std::string& address, Clock::time_point now, bool matched) {
  std::lock_guard lock(mutex_);
  Address& from = entryOf(address);
  from.comparing = false;
  return verdictOn(from, now, matched);
}

void WrongTokenBrake::notCompared(const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto found = addresses_.find(address);
  if (found != addresses_.end()) found->second.comparing = false;
}

void WrongTokenBrake::answered(const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto found = addresses_.find(address);
  if (found != addresses_.end() && found->second.waiting > 0) --found->second.waiting;
}

// Forgets the address quiet for longest, unless all are waiting for refusals or comparisons.
void WrongTokenBrake::forgetOne() {
  auto quietest = addresses_.end();
  for (auto it = addresses_.begin(); it != addresses_.end(); ++it) {
    const bool busy = it->second.waiting > 0 || it->second.comparing;
    if (!busy && (quietest == addresses_.end() || it->second.last < quietest->second.last)) quietest = it;
  }
  if (quietest != addresses_.end()) addresses_.erase(quietest);
}

}  // namespace serve
