#pragma once

#include <string>

#include "report/class_report.h"

namespace report {

// Both tables for a spreadsheet, one after the other with an empty line between.
std::string csvReport(const ClassReport& report);

// One field, quoted when it needs to be; a text that a spreadsheet would take
// for a formula is kept as text by a leading apostrophe.
std::string csvField(std::string_view text, bool number);

}  // namespace report
