#include "report/csv_report.h"

#include "report/report_tables.h"

namespace report {

namespace {

constexpr std::string_view recordEnd = "\r\n";
constexpr std::string_view formulaStarts = "=+-@\t\r";
constexpr std::string_view needsQuotes = ",\"\r\n";

void appendTable(std::string& out, const Table& table) {
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    if (c > 0) out += ',';
    out += csvField(table.columns[c].title, false);
  }
  out += recordEnd;
  for (const auto& row : table.rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) out += ',';
      out += csvField(row[c], table.columns[c].number);
    }
    out += recordEnd;
  }
}

}  // namespace

std::string csvField(std::string_view text, bool number) {
  std::string field;
  if (!number && !text.empty() && formulaStarts.find(text.front()) != std::string_view::npos) field += '\'';
  field += text;
  const bool quoted = field.find_first_of(needsQuotes) != std::string::npos ||
                      (!field.empty() && (field.front() == ' ' || field.back() == ' '));
  if (!quoted) return field;
  std::string out = "\"";
  for (const char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

std::string csvReport(const ClassReport& report) {
  std::string out;
  appendTable(out, studentTable(report, StopShown::asNumber));
  out += recordEnd;
  appendTable(out, itemTable(report));
  return out;
}

}  // namespace report
