/*
 * Counts wrong tokens per address and works out how long each refusal waits. Under one mutex,
 * refuse() raises an address's waiting count for every delayed refusal and answered() lowers it
 * again, so each delayed one needs its answered() call.
 */
#include "serve/wrong_token_brake.h"

#include <algorithm>

namespace serve {

WrongTokenBrake::Refusal WrongTokenBrake::refuse(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto found = addresses_.find(address);
  if (found == addresses_.end()) {
    if (addresses_.size() >= settings_.addresses) forgetOne();
    found = addresses_.emplace(address, Address{}).first;
  }
  Address& from = found->second;
  // Quiet time clears the count only when no refusal is still waiting.
  if (from.waiting == 0 && now - from.last >= settings_.forgetAfter) from.wrong = 0;
  from.last = now;
  ++from.wrong;
  if (from.wrong <= settings_.freeTries) return {};
  if (from.waiting >= settings_.waitingPerAddress) return {.drop = true};
  // With the default settings the 6th wrong token waits 250 ms, the 7th 500 and the 11th 8000, the
  // ceiling; the cap of 30 bounds the shift.
  const int doublings = std::min(from.wrong - settings_.freeTries - 1, 30);
  const auto wait = std::min(settings_.firstWait * (std::int64_t{1} << doublings), settings_.longestWait);
  ++from.waiting;
  return {.wait = std::chrono::duration_cast<std::chrono::milliseconds>(wait)};
}

void WrongTokenBrake::answered(const std::string& address) {
  std::lock_guard lock(mutex_);
  const auto found = addresses_.find(address);
  if (found != addresses_.end() && found->second.waiting > 0) --found->second.waiting;
}

// Forgets the address quiet for longest, unless all are waiting for refusals.
void WrongTokenBrake::forgetOne() {
  // Addresses with waiting refusals are passed over, since answered() still needs their counts.
  auto quietest = addresses_.end();
  for (auto it = addresses_.begin(); it != addresses_.end(); ++it) {
    if (it->second.waiting == 0 && (quietest == addresses_.end() || it->second.last < quietest->second.last)) quietest = it;
  }
  if (quietest != addresses_.end()) addresses_.erase(quietest);
}

}  // namespace serve
