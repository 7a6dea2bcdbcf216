#include "report/text_report.h"

#include <algorithm>

#include "report/report_tables.h"

namespace report {

namespace {

constexpr std::string_view columnGap = "  ";
constexpr std::string_view studentLegend =
    "Right = right first time, Missed = missed in the first pass, Again = missed again in the review.";

// Characters as the terminal shows them: UTF-8 continuation bytes take no column.
std::size_t shownWidth(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

void appendCell(std::string& out, std::string_view text, std::size_t width, bool rightAligned, bool last) {
  const std::string padding(width - shownWidth(text), ' ');
  if (rightAligned) out += padding;
  out += text;
  if (!rightAligned && !last) out += padding;
}

std::string tableText(const Table& table) {
  std::vector<std::size_t> widths;
  for (const auto& column : table.columns) widths.push_back(shownWidth(column.shortTitle));
  for (const auto& row : table.rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], shownWidth(row[c]));
  }
  std::string out;
  const auto appendRow = [&](const auto& cellText) {
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      if (c > 0) out += columnGap;
      appendCell(out, cellText(c), widths[c], table.columns[c].number, c + 1 == table.columns.size());
    }
    out += '\n';
  };
  appendRow([&](std::size_t c) { return std::string(table.columns[c].shortTitle); });
  for (const auto& row : table.rows) appendRow([&](std::size_t c) { return row[c]; });
  return out;
}

std::string heading(std::string_view title) {
  return std::string(title) + '\n' + std::string(title.size(), '-') + '\n';
}

std::string studentsPart(const ClassReport& report) {
  if (report.students.empty()) return heading("Students") + "No result files were read.\n";
  return heading("Students") + tableText(studentTable(report, StopShown::asWord)) + std::string(studentLegend) + '\n';
}

std::string itemsPart(const ClassReport& report) {
  if (report.items.empty()) return heading("Items missed") + "No item was missed.\n";
  return heading("Items missed") + tableText(itemTable(report));
}

std::string summaryPart(const ClassReport& report) {
  std::string out = heading("Summary");
  for (const auto& [label, value] : summaryLines(report.summary)) out += std::string(label) + ": " + value + '\n';
  return out;
}

std::string skippedPart(const ClassReport& report) {
  std::string out = heading("Skipped files");
  if (report.skipped.empty()) return out + "None.\n";
  for (const SkippedFile& file : report.skipped) out += file.file + ": " + file.reason + '\n';
  return out;
}

}  // namespace

std::string textReport(const ClassReport& report) {
  return "Velmora class report\n\n" + studentsPart(report) + '\n' + itemsPart(report) + '\n' + summaryPart(report) +
         '\n' + skippedPart(report);
}

}  // namespace report
