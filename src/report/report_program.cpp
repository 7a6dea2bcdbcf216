#include "report/report_program.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "report/class_report.h"
#include "report/csv_report.h"
#include "report/html_report.h"
#include "report/report_options.h"
#include "report/result_folders.h"
#include "report/text_report.h"

namespace report {

namespace {

constexpr std::string_view programName = "velmora-report: ";

bool writeFile(const std::filesystem::path& file, const std::string& bytes, std::ostream& err) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (out) out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (out) out.close();
  if (out) return true;
  err << programName << "cannot write '" << visiblePath(file) << "'"
      << (errno ? ": " + std::generic_category().message(errno) : std::string()) << "\n";
  return false;
}

frame::QuestionBank builtInBank() {
  frame::QuestionBank bank;
  frame::loadQuestionBank(bank);
  return bank;
}

}  // namespace

int runReport(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  const auto parsed = parseReportOptions(arguments);
  if (!parsed.error.empty()) {
    err << programName << parsed.error << "\n";
    return usageExitStatus;
  }
  const ReportOptions& options = parsed.options;
  if (options.help) {
    out << reportUsageText();
    return 0;
  }

  const FolderScan scan = scanFolders(options.folders);
  if (!scan.errors.empty()) {
    for (const std::string& error : scan.errors) err << programName << error << "\n";
    return failureExitStatus;
  }
  const ClassReport report = buildClassReport(scan.files, builtInBank());

  out << textReport(report) << std::flush;
  bool written = static_cast<bool>(out);
  if (!written) err << programName << "cannot write the report to standard output\n";
  errno = 0;
  if (options.csvFile) written = writeFile(*options.csvFile, csvReport(report), err) && written;
  errno = 0;
  if (options.htmlFile) written = writeFile(*options.htmlFile, htmlReport(report), err) && written;
  return written ? 0 : failureExitStatus;
}

}  // namespace report
