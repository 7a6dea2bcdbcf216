#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace report {

inline constexpr int usageExitStatus = 2;
inline constexpr int failureExitStatus = 1;

// The whole program: reads the folders, prints the report on `out`, writes the
// files asked for; messages go to `err`. Gives the exit status.
int runReport(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}  // namespace report
