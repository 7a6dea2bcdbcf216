#pragma once

#include <string>

#include "report/class_report.h"

namespace report {

// The report for the terminal: aligned plain-text tables.
std::string textReport(const ClassReport& report);

}  // namespace report
