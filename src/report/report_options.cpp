#include "report/report_options.h"

namespace report {

namespace {

struct FileOption {
  std::string_view name;
  std::optional<std::filesystem::path> ReportOptions::*file;
};

constexpr FileOption fileOptions[] = {
    {"--html", &ReportOptions::htmlFile},
    {"--csv", &ReportOptions::csvFile},
};

// The file option `argument` gives, as "--name FILE" or "--name=FILE".
const FileOption* fileOptionOf(const std::string& argument) {
  for (const FileOption& option : fileOptions) {
    const std::string name(option.name);
    if (argument == name || argument.rfind(name + "=", 0) == 0) return &option;
  }
  return nullptr;
}

std::string takeFileOption(const FileOption& option, const std::vector<std::string>& arguments, std::size_t& i,
                           ReportOptions& options) {
  const std::string name(option.name);
  const std::string& argument = arguments[i];
  std::string value;
  if (argument != name) value = argument.substr(name.size() + 1);
  else if (i + 1 < arguments.size()) value = arguments[++i];
  if (value.empty()) return name + " needs a file name";
  if (options.*option.file) return name + " is given twice";
  options.*option.file = value;
  return {};
}

}  // namespace

ParsedReportOptions parseReportOptions(const std::vector<std::string>& arguments) {
  ParsedReportOptions parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument.empty() || argument.front() != '-' || argument == "-") {
      parsed.options.folders.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      parsed.options.help = true;
      continue;
    }
    const FileOption* option = fileOptionOf(argument);
    parsed.error = option ? takeFileOption(*option, arguments, i, parsed.options)
                          : "unknown option '" + argument + "' (try --help)";
    if (!parsed.error.empty()) return parsed;
  }
  if (parsed.options.folders.empty() && !parsed.options.help)
    parsed.error = "give at least one folder of result files (try --help)";
  return parsed;
}

std::string reportUsageText() {
  return "usage: velmora-report [--html FILE] [--csv FILE] DIR...\n"
         "\n"
         "Reads every *.GN1 result file in each DIR, which is a scores folder or a\n"
         "drive folder holding USER_PRG/SCORES, and prints the class report.\n"
         "\n"
         "  --html FILE   also write the report as one printable web page\n"
         "  --csv FILE    also write the two tables for a spreadsheet\n"
         "  --help        show this help\n";
}

}  // namespace report
