/*
 * Runs the program from arguments to exit status: the options are read first, then the class list
 * and the item sets, and the lessons are gathered into one ClassReport from which the text, the
 * tables and the page are all written. A bad command line or a class list that cannot be read ends
 * the run before any output. Later troubles are told on the error stream and clear the flag
 * `complete`, so the remaining outputs are still tried and the exit status tells of the trouble at
 * the end.
 */
#include "report/report_program.h"

#include <ctime>
#include <system_error>

#include "console/host/guarded_file.h"
#include "program/item_set_file.h"
#include "report/class_list.h"
#include "report/csv_report.h"
#include "report/html_report.h"
#include "report/report_options.h"
#include "report/result_folders.h"
#include "report/text_report.h"
#include "report/visible_text.h"

namespace report {

namespace {

constexpr std::string_view programName = "velmora-report: ";

frame::QuestionBank builtInBank() {
  frame::QuestionBank bank;
  frame::loadQuestionBank(bank);
  return bank;
}

// Turns the failure's words into a message and a bool that callers can combine over several files.
bool written(const std::filesystem::path& file, const std::function<void(std::ostream&)>& write, std::ostream& err) {
  const std::string failure = console::writeWholeFile(file, write);
  if (!failure.empty()) err << programName << "cannot write '" << visiblePath(file) << "': " << failure << "\n";
  return failure.empty();
}

// A folder that is already there is no error. If it cannot be made, no table is tried.
bool csvWritten(const std::filesystem::path& folder, const ClassReport& report, CsvFormat format, std::ostream& err) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    err << programName << "cannot make the folder '" << visiblePath(folder) << "': " << error.message() << "\n";
    return false;
  }
  bool all = true;
  for (const CsvFile& csv : csvFiles) {
    // The call stands left of && so that it runs even after an earlier table failed; the other way
    // round, the first failure would skip the rest.
    all = written(folder / csv.fileName, [&](std::ostream& out) { writeCsvTable(out, report, csv.table, format); }, err) &&
          all;
  }
  return all;
}

// The class list's table, or why there is none.
std::optional<ClassList> readClassListFile(const std::filesystem::path& file, std::ostream& err) {
  const console::GuardedRead read = console::readGuarded(file, {classListMostBytes, false});
  std::string why;
  // A successful read returns from inside the switch; the other cases just choose the words for
  // the message below it.
  switch (read.standing) {
    case console::GuardedRead::Standing::read: return parseClassList(read.bytes);
    case console::GuardedRead::Standing::missing: why = "no such file"; break;
    case console::GuardedRead::Standing::danglingLink: why = "a link to nothing"; break;
    case console::GuardedRead::Standing::notRegular: why = "not a regular file"; break;
    case console::GuardedRead::Standing::tooLarge:
    case console::GuardedRead::Standing::grewTooLarge: why = "larger than a class list can be (1 MB)"; break;
    case console::GuardedRead::Standing::unreadable:
    case console::GuardedRead::Standing::openToOthers: why = std::error_code(read.error, std::generic_category()).message(); break;
  }
  err << programName << "cannot read the class list '" << visiblePath(file) << "': " << why << "\n";
  return std::nullopt;
}

}  // namespace

// Gives usageExitStatus for a bad command line, failureExitStatus when something could not be read
// or written, else 0. With both --help and --version, the help is printed.
int runReport(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
              const std::string& madeAt) {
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
  if (options.version) {
    out << "velmora-report " << VELMORA_VERSION << "\n";
    return 0;
  }

  // Without the class list asked for, no gradebook is written that would name the students otherwise.
  std::optional<ClassList> classList;
  // The assignment both stores the list and tests it, and the file is opened only if one was
  // named.
  if (options.classList && !(classList = readClassListFile(*options.classList, err))) return failureExitStatus;
  bool complete = true;
  std::vector<frame::SharedItemSet> sets;
  for (const std::filesystem::path& file : options.itemSets) {
    const exercise::ItemSetReading reading = program::readItemSetFile(file);
    if (reading.set) {
      sets.push_back(reading.set);
      continue;
    }
    // Its lessons are still reported, by item numbers.
    err << programName << program::refusalText(visiblePath(file), reading);
    complete = false;
  }
  ClassReport report = readClassReport(options.inputs, builtInBank(), sets);
  // Matching needs the students gathered just above, and must come before the outputs, which show
  // its result.
  if (classList) report.classList = matchClassList(report, *classList, visiblePath(*options.classList));
  for (const SkippedFile& file : report.skipped) {
    // A file skipped for another reason stays in the report's list but does not make the run a
    // failure.
    if (!file.unreadable) continue;
    err << programName << file.file << ": " << file.reason << "\n";
    complete = false;
  }
  const RenderOptions render{options.order, madeAt};
  writeTextReport(out, report, render);
  // Buffered text may fail only when it is pushed out, for example on a full disk, so the stream
  // is flushed before it is tested.
  out << std::flush;
  if (!out) {
    err << programName << "cannot write the report to standard output\n";
    complete = false;
  }
  // Here too the writing stands left of &&: trouble so far does not keep the files from being
  // written.
  if (options.csvFolder)
    complete = csvWritten(*options.csvFolder, report, {options.csvSeparator.value_or(',')}, err) && complete;
  if (options.htmlFile)
    complete =
        written(*options.htmlFile, [&](std::ostream& page) { writeHtmlReport(page, report, render); }, err) && complete;
  return complete ? 0 : failureExitStatus;
}

// With a four-digit year the text takes 16 characters and its end mark, well within the buffer.
std::string timeNowText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

}  // namespace report
