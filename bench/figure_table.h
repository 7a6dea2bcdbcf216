#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// One line of a benchmark's table: what was measured, against what, and whether it met its goal.
struct Row {
  std::string figure;
  std::string measured;
  std::string against;
  std::string goal;
  bool met;
};

inline double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

inline std::string format(const char* pattern, double value) {
  char text[96];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// Prints the table with its heading; `againstWidth` fits the longest comparison.
inline void printTable(const std::vector<Row>& table, int againstWidth) {
  std::printf("%-42s %-16s %-*s %-24s %s\n", "figure", "measured", againstWidth, "against", "goal", "met");
  std::printf("%s\n", std::string(static_cast<std::size_t>(86 + againstWidth), '-').c_str());
  for (const auto& row : table)
    std::printf("%-42s %-16s %-*s %-24s %s\n", row.figure.c_str(), row.measured.c_str(), againstWidth,
                row.against.c_str(), row.goal.c_str(), row.met ? "yes" : "NO");
}

}  // namespace bench
