#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "program/command_line.h"
#include "report/class_report.h"

namespace report {

struct ReportOptions {
  std::optional<std::filesystem::path> htmlFile;
  std::optional<std::filesystem::path> csvFolder;
  std::optional<char> csvSeparator;  // ',' unless given
  std::optional<std::filesystem::path> classList;  // --roster: the teacher's class list
  StudentOrder order = StudentOrder::byName;
  std::vector<std::filesystem::path> inputs;  // folders and result files
  std::vector<std::filesystem::path> itemSets;  // the teacher's sets, named by their sentences
  bool help = false;
  bool version = false;
};

struct ParsedReportOptions {
  ReportOptions options;
  std::string error;  // empty when the command line was good
};

ParsedReportOptions parseReportOptions(const std::vector<std::string>& arguments);
std::string reportUsageText();
// The options velmora-report takes beside --help and --version, in the order --help gives them.
std::span<const program::ValueOption<ReportOptions>> reportOptionTable();

}  // namespace report
