#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "program/command_line.h"

namespace velmora_test {

// The lines of `text`, each without the blanks that lead it.
inline std::vector<std::string> trimmedLines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const std::size_t first = line.find_first_not_of(' ');
    lines.emplace_back(first == std::string_view::npos ? "" : line.substr(first));
    start = end + 1;
  }
  return lines;
}

// A program's --help: its usage lines name each row of its option table, the list below shows
// each row with its own help, one line of it a line, and no option the table lacks.
template <class Options>
void expectHelpShowsEveryRow(const std::string& help, std::span<const program::ValueOption<Options>> table) {
  const std::size_t blank = help.find("\n\n");
  ASSERT_NE(blank, std::string::npos) << help;
  const std::string usage = help.substr(0, blank + 1);
  const std::vector<std::string> lines = trimmedLines(help.substr(blank + 1));
  std::size_t listed = 0;
  for (const auto& row : table) {
    const std::string head = std::string(row.name) + (*row.shown ? " " + std::string(row.shown) : "");
    SCOPED_TRACE(head);
    // In brackets of its own, in those of the row before it, or as a form of its own.
    const bool ownForm = row.usage == program::InUsage::formOfItsOwn;
    const bool joins = row.usage == program::InUsage::withPrevious || row.usage == program::InUsage::orPrevious;
    EXPECT_NE(usage.find(ownForm ? " " + head + "\n" : (joins ? " " : "[") + head), std::string::npos) << usage;
    EXPECT_NE(*row.help, '\0') << "a row without its help";
    const std::vector<std::string> text = trimmedLines(row.help);
    const auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.starts_with(head + "  ") || line.starts_with(head + " " + text.front());
    });
    ASSERT_NE(at, lines.end()) << help;
    ++listed;
    EXPECT_EQ(trimmedLines(at->substr(head.size())).front(), text.front());
    for (std::size_t k = 1; k < text.size(); ++k) {
      ASSERT_LT(at + k, lines.end());
      EXPECT_EQ(at[k], text[k]);
    }
  }
  const auto options = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("--") && !line.starts_with("--help ") && !line.starts_with("--version ");
  });
  EXPECT_EQ(static_cast<std::size_t>(options), listed) << help;
}

}  // namespace velmora_test
