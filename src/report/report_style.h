#pragma once

#include <string_view>

namespace report {

// The report page's style sheet, report.css, built into the program.
std::string_view reportStyle();

}  // namespace report
