#include "report/report_tables.h"

#include <cmath>
#include <cstdio>

namespace report {

namespace {

using Column = Table::Column;

const std::vector<Column> studentColumns = {
    {"Section", "Section", false},      {"Name", "Name", false},
    {"Date", "Date", false},            {"Time", "Time", false},
    {"Stopped at", "Stopped", true},    {"Score", "Score", true},
    {"Right first time", "Right", true}, {"Missed", "Missed", true},
    {"Missed again", "Again", true},    {"File", "File", false},
};

const std::vector<Column> itemColumns = {
    {"Item", "Item", true},           {"Missed", "Missed", true}, {"Missed again", "Again", true},
    {"Played", "Played", true},       {"Sentence", "Sentence", false},
};

std::string averageText(const std::optional<double>& average) {
  if (!average) return "-";
  double rounded = std::round(*average * 10.0) / 10.0;
  if (rounded == 0.0) rounded = 0.0;  // no "-0.0"
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", rounded);
  return text;
}

}  // namespace

Table studentTable(const ClassReport& report, StopShown stop) {
  Table table{studentColumns, {}};
  for (const StudentRow& row : report.students) {
    table.rows.push_back({row.classSection, loginNameText(row), row.dateText, row.timeText,
                          stop == StopShown::asWord ? stoppedAtText(row, report.endMarkerItem)
                                                    : std::to_string(row.stoppedAt),
                          std::to_string(row.score), std::to_string(row.rightFirstTime), std::to_string(row.missed),
                          std::to_string(row.missedAgain), row.file});
  }
  return table;
}

Table itemTable(const ClassReport& report) {
  Table table{itemColumns, {}};
  for (const ItemRow& row : report.items) {
    table.rows.push_back({std::to_string(row.item), std::to_string(row.missed), std::to_string(row.missedAgain),
                          std::to_string(row.played), row.completedSentence});
  }
  return table;
}

std::vector<std::pair<std::string_view, std::string>> summaryLines(const ReportSummary& summary) {
  return {{"Students", std::to_string(summary.students)},
          {"Result files", std::to_string(summary.resultFiles)},
          {"Lessons finished", std::to_string(summary.finished)},
          {"Stopped early", std::to_string(summary.stoppedEarly)},
          {"Average score", averageText(summary.averageScore)}};
}

}  // namespace report
