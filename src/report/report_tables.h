#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/class_report.h"

namespace report {

// A table as every output shows it: column titles, then rows of cell texts.
struct Table {
  struct Column {
    std::string_view title;
    std::string_view shortTitle;  // for the terminal's narrow columns
    bool number;                  // right-aligned
  };
  std::vector<Column> columns;
  std::vector<std::vector<std::string>> rows;
};

// For reading, a finished lesson stops at "end"; a spreadsheet wants the number.
enum class StopShown { asWord, asNumber };

Table studentTable(const ClassReport& report, StopShown stop);
Table itemTable(const ClassReport& report);
std::vector<std::pair<std::string_view, std::string>> summaryLines(const ReportSummary& summary);

}  // namespace report
