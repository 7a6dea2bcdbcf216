#include "report/csv_report.h"

#include <sstream>

#include "report/report_tables.h"

namespace report {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view recordEnd = "\r\n";
constexpr std::string_view formulaStarts = "=+-@\t\r";

bool needsQuoting(std::string_view text) {
  if (text.empty()) return false;
  if (text.front() == ' ' || text.back() == ' ') return true;
  for (const char c : text) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

void appendField(std::string& out, std::string_view text, bool number) {
  const bool formula = !number && !text.empty() && formulaStarts.find(text.front()) != std::string_view::npos;
  const bool quoted = needsQuoting(text);
  if (quoted) out += '"';
  if (formula) out += '\'';
  if (!quoted) {
    out += text;
    return;
  }
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void writeRecord(std::ostream& out, std::string& record, const Table& table, const Table::Cells& cells, bool titles) {
  record.clear();
  for (std::size_t c = 0; c < cells.size(); ++c) {
    if (c > 0) record += ',';
    appendField(record, cells[c], !titles && table.columns[c].number);
  }
  record += recordEnd;
  out.write(record.data(), static_cast<std::streamsize>(record.size()));
}

void writeTable(std::ostream& out, const Table& table) {
  Table::Cells cells;
  std::string record;
  for (const auto& column : table.columns) cells.emplace_back(column.title);
  writeRecord(out, record, table, cells, true);
  for (std::size_t r = 0; r < table.rowCount; ++r) {
    table.row(r, cells);
    writeRecord(out, record, table, cells, false);
  }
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

std::string csvField(std::string_view text, bool number) {
  std::string field;
  appendField(field, text, number);
  return field;
}

void writeCsvTable(std::ostream& out, const ClassReport& report, CsvTable table) {
  out << byteOrderMark;
  switch (table) {
    case CsvTable::students: return writeTable(out, lessonTable(report, everyStudentLines(report), studentsCsv));
    case CsvTable::items: return writeTable(out, everyItemTable(report));
    case CsvTable::lessons: return writeTable(out, lessonTable(report, everyLessonLines(report), lessonsCsv));
    case CsvTable::skipped: return writeTable(out, skippedAndUnregistered(report));
  }
}

std::string csvTable(const ClassReport& report, CsvTable table) {
  std::ostringstream out;
  writeCsvTable(out, report, table);
  return out.str();
}

}  // namespace report
