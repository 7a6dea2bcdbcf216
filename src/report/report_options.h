#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace report {

struct ReportOptions {
  std::optional<std::filesystem::path> htmlFile;
  std::optional<std::filesystem::path> csvFile;
  std::vector<std::filesystem::path> folders;
  bool help = false;
};

struct ParsedReportOptions {
  ReportOptions options;
  std::string error;  // empty when the command line was good
};

ParsedReportOptions parseReportOptions(const std::vector<std::string>& arguments);
std::string reportUsageText();

}  // namespace report
