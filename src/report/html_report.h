#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "report/class_report.h"

namespace report {

// One self-contained page: a printed page per section with a row per student
// (each lesson's figures, the score line and the items to practise) and the
// sentences the section missed, then the summary. No scripts and nothing
// fetched; grey on white.
void writeHtmlReport(std::ostream& out, const ClassReport& report, const RenderOptions& options);
std::string htmlReport(const ClassReport& report, const RenderOptions& options);

std::string htmlEscaped(std::string_view text);

}  // namespace report
