#include "console/terminal/wake_timer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

namespace console {

namespace {

constexpr long long nsPerSecond = 1'000'000'000;
// Each wake-up moves the estimate an eighth of the way to what it saw.
constexpr long long learningShare = 8;

void setTimer(int fd, long long atNs) {
  itimerspec when{};
  when.it_value = {static_cast<time_t>(atNs / nsPerSecond), static_cast<long>(atNs % nsPerSecond)};
  timerfd_settime(fd, TFD_TIMER_ABSTIME, &when, nullptr);
}

}  // namespace

void WakeLateness::woke(long long aimedNs, long long wokeNs) {
  const long long late = std::clamp(wokeNs - aimedNs, 0LL, longestNs);
  estimateNs_ += (late - estimateNs_) / learningShare;
}

WakeTimer::WakeTimer() : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
  if (!fd_) throw std::system_error(errno, std::generic_category(), "timerfd_create");
}

bool WakeTimer::arm(long long deadlineNs, long long nowNs) {
  const long long aim = lateness_.aimFor(deadlineNs);
  if (nowNs >= aim) {
    // Late by the wake-up and by the work after it, up to here, where the wait ends.
    if (firedFor_) lateness_.woke(*firedFor_, nowNs);
    firedFor_.reset();
    disarm();
    return false;
  }
  if (armedFor_ != aim) setTimer(fd_.get(), aim);
  armedFor_ = aim;
  return true;
}

void WakeTimer::disarm() {
  if (!armedFor_) return;
  setTimer(fd_.get(), 0);
  armedFor_.reset();
}

void WakeTimer::afterPoll() {
  std::uint64_t expirations = 0;
  if (!armedFor_ || read(fd_.get(), &expirations, sizeof expirations) != sizeof expirations) return;
  firedFor_ = armedFor_;
  armedFor_.reset();
}

}  // namespace console
