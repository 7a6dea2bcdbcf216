/*
 * Takes one reading of the realtime clock, so the local date, time and hundredths (nanoseconds /
 * 10,000,000, 0 to 99) share one instant.
 */
#include "console/host/host_clock.h"

#include <ctime>

namespace console {

LocalTime HostWallClock::localTime() {
  timespec clock{};
  clock_gettime(CLOCK_REALTIME, &clock);
  std::tm local{};
  localtime_r(&clock.tv_sec, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
          static_cast<int>(clock.tv_nsec / 10'000'000)};
}

}  // namespace console
