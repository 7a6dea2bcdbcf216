#pragma once

#include <ostream>
#include <string>

#include "report/class_report.h"

namespace report {

// The report for the terminal: a part per section with aligned plain-text
// tables, then the summary and what was left out.
void writeTextReport(std::ostream& out, const ClassReport& report, const RenderOptions& options);
std::string textReport(const ClassReport& report, const RenderOptions& options);

}  // namespace report
