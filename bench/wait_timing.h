#pragma once

#include <vector>

namespace bench {

struct WaitTiming {
  long long steps = 0;
  double expectedSeconds = 0;
  // Half the runs end sooner than the median; the mean also counts the waits
  // that other programs on the machine held up.
  double medianSeconds = 0;
  double meanSeconds = 0;
};

// Times waits of the terminal back-end's clock, in a pseudo-terminal of its own.
std::vector<WaitTiming> timeTerminalWaits(long long stepNs);

}  // namespace bench
