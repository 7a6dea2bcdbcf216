#include "report/csv_report.h"

#include <cstdlib>
#include <sstream>

#include "report/report_tables.h"

namespace report {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view recordEnd = "\r\n";
// Compared with a field's first character only; the same characters further in are harmless to a
// plain text cell.
constexpr std::string_view formulaStarts = "=+-@\t\r";

// Depends on the separator in use: "Lee, Ann" needs quotes with a comma but not with a semicolon.
// Outer spaces are quoted because some readers trim them otherwise.
bool needsQuoting(std::string_view text, char separator) {
  if (text.empty()) return false;
  if (text.front() == ' ' || text.back() == ' ') return true;
  for (const char c : text) {
    if (c == separator || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

// A number is never quoted: a quoted number may be taken for a text.
void appendField(std::string& out, std::string_view text, bool number, char separator) {
  const bool formula = !number && !text.empty() && formulaStarts.find(text.front()) != std::string_view::npos;
  // The number flag is not consulted here. A percentage stays unquoted because decimalMark() gives
  // a comma only when the separator is a semicolon.
  const bool quoted = needsQuoting(text, separator);
  if (quoted) out += '"';
  // Comes after the opening quote so that the apostrophe is part of the field's content. A number
  // is exempt, so a score of -12 stays -12, while a login name "-12" becomes '-12.
  if (formula) out += '\'';
  if (!quoted) {
    out += text;
    return;
  }
  // Inside a quoted field a quote is written twice, otherwise it would end the field early.
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void writeRecord(std::ostream& out, std::string& record, const Table& table, const Table::Cells& cells, bool titles,
                 char separator) {
  // The caller's string is reused from record to record, so it must be emptied first.
  record.clear();
  for (std::size_t c = 0; c < cells.size(); ++c) {
    if (c > 0) record += separator;
    // Titles count as text even above a number column. The flag is found by position, so a row may
    // not have more cells than the table has columns.
    appendField(record, cells[c], !titles && table.columns[c].number, separator);
  }
  record += recordEnd;
  out.write(record.data(), static_cast<std::streamsize>(record.size()));
}

void writeTable(std::ostream& out, const Table& table, CsvFormat format) {
  Table::Cells cells;
  std::string record;
  for (const auto& column : table.columns) cells.emplace_back(column.title);
  writeRecord(out, record, table, cells, true, format.separator);
  // The row function gets the cells still holding the titles or the previous row, so it has to
  // replace them all.
  for (std::size_t r = 0; r < table.rowCount; ++r) {
    table.row(r, cells);
    writeRecord(out, record, table, cells, false, format.separator);
  }
}

// The students of the gradebook: all, or with a class list those it gave an account.
std::vector<std::size_t> gradebookStudents(const ClassReport& report) {
  std::vector<std::size_t> students;
  for (std::size_t s = 0; s < report.students.size(); ++s)
    if (!report.classList || !report.classList->accounts[s].empty()) students.push_back(s);
  return students;
}

// One row a student, of the latest lesson, for a learning platform's grade
// import: the student's identifier there (a platform's "username") is the
// class list's account, or else the login name; the score or the percentage
// is the grade to map. A platform refuses an import with a username it does not
// know, so a student the class list gave none is left to the teacher.
Table gradebookTable(const ClassReport& report, char decimalMark) {
  std::vector<Table::Column> columns = {{"Username", "Username", false},
                                        {"Section", "Section", false},
                                        {"Score", "Score", true},
                                        {"Points possible", "Points possible", true},
                                        {"Percentage", "Percentage", true},
                                        {"Date", "Date", false},
                                        {"First pass completed", "First pass completed", false}};
  if (report.classList) columns.push_back({"Login name", "Login name", false});
  std::vector<std::size_t> students = gradebookStudents(report);
  const std::size_t rows = students.size();
  return {std::move(columns), rows,
          [&report, decimalMark, students = std::move(students)](std::size_t row, Table::Cells& cells) {
            const std::size_t student = students[row];
            const LessonRecord& lesson = report.latestLesson(report.students[student]);
            cells = {report.classList ? report.classList->accounts[student] : lesson.loginName,
                     lesson.classSection,
                     std::to_string(lesson.score),
                     std::to_string(report.setOf(lesson).possibleScore()),
                     percentText(lesson.score, report.setOf(lesson).possibleScore(), decimalMark),
                     isoDateText(lesson.date),
                     lesson.reach == LessonReach::firstPass ? "no" : "yes"};
            if (report.classList) cells.push_back(lesson.loginName);
          }};
}

constexpr std::string_view unregisteredReason = "run stopped before anyone registered";

// The files left out, and the runs nobody registered for with their date and time.
Table skippedAndUnregistered(const ClassReport& report) {
  const std::size_t runs = report.unregistered.size();
  return {{{"File", "File", false},
           {"Reason", "Reason", false},
           {"Date", "Date", false},
           {"ISO date", "ISO date", false},
           {"Time", "Time", false}},
          runs + report.skipped.size(),
          [&report, runs](std::size_t row, Table::Cells& cells) {
            // Unregistered runs come first, then the skipped files: with 3 runs, row 3 is skipped
            // file 0. A skipped file has no date or time, and its empty cells keep the record at
            // five fields.
            if (row < runs) {
              const LessonRecord& run = report.unregistered[row];
              cells = {report.filePath(run), std::string(unregisteredReason), fileDateText(run.date),
                       isoDateText(run.date), timeText(run.time)};
            } else {
              const SkippedFile& file = report.skipped[row - runs];
              cells = {file.file, file.reason, "", "", ""};
            }
          }};
}

}  // namespace

std::string csvField(std::string_view text, bool number, CsvFormat format) {
  std::string field;
  appendField(field, text, number, format.separator);
  return field;
}

std::string percentText(int score, int possible, char decimalMark) {
  // Nothing to score gives an empty field instead of a division by zero.
  if (possible <= 0) return {};
  // In tenths of a percent, in whole numbers, so that no halfway case is lost to rounding.
  const long long scaled = std::llabs(static_cast<long long>(score)) * 1000;
  // Adding half the divisor before dividing rounds to the nearest tenth: 7 of 31 gives 14031 / 62
  // = 226, shown as "22.6". Working on the absolute value makes negative scores round the same
  // way.
  const long long tenths = (2 * scaled + possible) / (2LL * possible);
  // The sign is left off when the result rounds to zero, so that "-0.0" does not appear.
  std::string text = tenths != 0 && score < 0 ? "-" : "";
  return text + std::to_string(tenths / 10) + decimalMark + std::to_string(tenths % 10);
}

// A file stream passed in should be opened in binary mode: on Windows, text mode would turn each
// CR LF into CR CR LF.
void writeCsvTable(std::ostream& out, const ClassReport& report, CsvTable table, CsvFormat format) {
  out << byteOrderMark;
  switch (table) {
    case CsvTable::students:
      return writeTable(out, lessonTable(report, everyStudentLines(report), studentsCsv), format);
    case CsvTable::gradebook: return writeTable(out, gradebookTable(report, format.decimalMark()), format);
    case CsvTable::items: return writeTable(out, everyItemTable(report), format);
    case CsvTable::lessons: return writeTable(out, lessonTable(report, everyLessonLines(report), lessonsCsv), format);
    case CsvTable::skipped: return writeTable(out, skippedAndUnregistered(report), format);
  }
}

// Builds the whole table in memory; the string begins with the byte-order mark, just as a file
// would.
std::string csvTable(const ClassReport& report, CsvTable table, CsvFormat format) {
  std::ostringstream out;
  writeCsvTable(out, report, table, format);
  return out.str();
}

}  // namespace report
