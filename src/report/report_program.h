#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace report {

inline constexpr int usageExitStatus = 2;
inline constexpr int failureExitStatus = 1;

// The whole program: reads the folders and files, prints the report on `out`,
// writes the files asked for; messages go to `err`. `madeAt` says when, for the
// outputs. Gives the exit status.
int runReport(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
              const std::string& madeAt);

// The local time now, as the outputs show it ("YYYY-MM-DD HH:MM").
std::string timeNowText();

}  // namespace report
