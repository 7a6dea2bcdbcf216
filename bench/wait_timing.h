#pragma once

#include <vector>

namespace bench {

struct WaitTiming {
  long long steps = 0;
  double expectedSeconds = 0;
  double measuredSeconds = 0;  // the mean of the runs
};

// Times waits of the terminal back-end's clock, in a pseudo-terminal of its own.
std::vector<WaitTiming> timeTerminalWaits(long long stepNs);

}  // namespace bench
