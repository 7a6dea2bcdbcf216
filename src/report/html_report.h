#pragma once

#include <string>
#include <string_view>

#include "report/class_report.h"

namespace report {

inline constexpr int chartedItems = 10;

// One self-contained page: the tables and a chart of the most-missed items,
// no scripts and nothing fetched, black on white so that it prints.
std::string htmlReport(const ClassReport& report);

std::string htmlEscaped(std::string_view text);

}  // namespace report
