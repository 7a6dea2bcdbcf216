#include "report/html_report.h"

#include <algorithm>

#include "report/report_tables.h"

namespace report {

namespace {

constexpr std::string_view pageStart = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Velmora class report</title>
<style>
body { font-family: sans-serif; color: #000; background: #fff; margin: 1.5em; }
h1 { font-size: 1.5em; }
h2 { font-size: 1.2em; margin-top: 1.5em; page-break-after: avoid; }
table { border-collapse: collapse; }
th, td { border: 1px solid #000; padding: 0.15em 0.5em; text-align: left; vertical-align: top; }
th { background: #ddd; }
td.number { text-align: right; }
tr.again td.again { font-weight: bold; }
tr { page-break-inside: avoid; }
figure { margin: 0 0 1em 0; page-break-inside: avoid; }
figcaption { margin-bottom: 0.3em; }
@media print { body { margin: 0; } th { background: none; } }
</style>
</head>
<body>
<h1>Velmora class report</h1>
)";
constexpr std::string_view pageEnd = "</body>\n</html>\n";

// Chart geometry, in pixels.
constexpr int labelWidth = 70;
constexpr int barSpace = 400;
constexpr int countSpace = 170;
constexpr int barHeight = 18;
constexpr int rowHeight = 26;
constexpr int legendHeight = 30;

std::string cell(std::string_view tag, std::string_view text, std::string_view classes) {
  std::string out = "<" + std::string(tag);
  if (!classes.empty()) out += " class=\"" + std::string(classes) + "\"";
  return out + ">" + htmlEscaped(text) + "</" + std::string(tag) + ">";
}

// Rows with anything but "0" in the `emphasised` column stand out.
std::string tableHtml(const Table& table, std::string_view id, std::string_view emphasised) {
  const auto found = std::find_if(table.columns.begin(), table.columns.end(),
                                  [&](const Table::Column& column) { return column.title == emphasised; });
  const auto againColumn = found == table.columns.end() ? -1 : found - table.columns.begin();
  std::string out = "<table id=\"" + std::string(id) + "\">\n<thead><tr>";
  for (const auto& column : table.columns) out += cell("th", column.title, "");
  out += "</tr></thead>\n<tbody>\n";
  for (const auto& row : table.rows) {
    const bool again = againColumn >= 0 && row[static_cast<std::size_t>(againColumn)] != "0";
    out += again ? "<tr class=\"again\">" : "<tr>";
    for (std::size_t c = 0; c < row.size(); ++c) {
      std::string classes = table.columns[c].number ? "number" : "";
      if (static_cast<std::ptrdiff_t>(c) == againColumn) classes += " again";
      out += cell("td", row[c], classes);
    }
    out += "</tr>\n";
  }
  return out + "</tbody>\n</table>\n";
}

std::string number(int value) { return std::to_string(value); }

std::string chartBar(const ItemRow& row, int y, double scale) {
  const int missedWidth = std::max(1, static_cast<int>(row.missed * scale));
  const int againWidth = static_cast<int>(row.missedAgain * scale);
  const std::string top = number(y + (rowHeight - barHeight) / 2);
  const std::string baseline = number(y + rowHeight / 2 + 5);
  std::string out = "<g><title>" + htmlEscaped("Item " + number(row.item) + ": " + row.completedSentence) + "</title>";
  out += "<text x=\"0\" y=\"" + baseline + "\">Item " + number(row.item) + "</text>";
  out += "<rect class=\"missed\" x=\"" + number(labelWidth) + "\" y=\"" + top + "\" width=\"" + number(missedWidth) +
         "\" height=\"" + number(barHeight) + "\" fill=\"#bbb\" stroke=\"#000\"/>";
  if (againWidth > 0)
    out += "<rect class=\"again\" x=\"" + number(labelWidth) + "\" y=\"" + top + "\" width=\"" + number(againWidth) +
           "\" height=\"" + number(barHeight) + "\" fill=\"#000\"/>";
  out += "<text x=\"" + number(labelWidth + missedWidth + 6) + "\" y=\"" + baseline + "\">" + number(row.missed) +
         " missed, " + number(row.missedAgain) + " again</text></g>\n";
  return out;
}

std::string chart(const ClassReport& report) {
  const auto shown = std::min<std::size_t>(report.items.size(), chartedItems);
  const int maxMissed = report.items.front().missed;
  const double scale = static_cast<double>(barSpace) / maxMissed;
  const int width = labelWidth + barSpace + countSpace;
  const int height = static_cast<int>(shown) * rowHeight + legendHeight;
  const std::string legendY = number(height - legendHeight + 8);
  const std::string legendText = number(height - legendHeight + 20);
  const std::string caption =
      shown == 1 ? "The item missed" : "The " + number(static_cast<int>(shown)) + " items missed most often";
  std::string out = "<figure>\n<figcaption>" + caption + "</figcaption>\n";
  out += "<svg id=\"chart\" role=\"img\" aria-label=\"Items missed most\" width=\"" + number(width) +
                    "\" height=\"" + number(height) + "\" viewBox=\"0 0 " + number(width) + " " + number(height) +
                    "\" font-family=\"sans-serif\" font-size=\"13\">\n";
  for (std::size_t i = 0; i < shown; ++i) out += chartBar(report.items[i], static_cast<int>(i) * rowHeight, scale);
  out += "<rect x=\"0\" y=\"" + legendY + "\" width=\"14\" height=\"14\" fill=\"#bbb\" stroke=\"#000\"/>";
  out += "<text x=\"20\" y=\"" + legendText + "\">missed in the first pass</text>";
  out += "<rect x=\"200\" y=\"" + legendY + "\" width=\"14\" height=\"14\" fill=\"#000\"/>";
  out += "<text x=\"220\" y=\"" + legendText + "\">missed again in the review</text>\n</svg>\n</figure>\n";
  return out;
}

std::string studentsPart(const ClassReport& report) {
  if (report.students.empty()) return "<h2>Students</h2>\n<p>No result files were read.</p>\n";
  return "<h2>Students</h2>\n" + tableHtml(studentTable(report, StopShown::asWord), "students", "Missed again");
}

std::string itemsPart(const ClassReport& report) {
  if (report.items.empty()) return "<h2>Items missed</h2>\n<p>No item was missed.</p>\n";
  return "<h2>Items missed</h2>\n" + chart(report) + tableHtml(itemTable(report), "items", "");
}

std::string summaryPart(const ClassReport& report) {
  std::string out = "<h2>Summary</h2>\n<table id=\"summary\">\n<tbody>\n";
  for (const auto& [label, value] : summaryLines(report.summary))
    out += "<tr>" + cell("th", label, "") + cell("td", value, "number") + "</tr>\n";
  return out + "</tbody>\n</table>\n";
}

std::string skippedPart(const ClassReport& report) {
  if (report.skipped.empty()) return "<h2>Skipped files</h2>\n<p>None.</p>\n";
  std::string out = "<h2>Skipped files</h2>\n<table id=\"skipped\">\n<thead><tr><th>File</th><th>Reason</th></tr></thead>\n<tbody>\n";
  for (const SkippedFile& file : report.skipped)
    out += "<tr>" + cell("td", file.file, "") + cell("td", file.reason, "") + "</tr>\n";
  return out + "</tbody>\n</table>\n";
}

}  // namespace

std::string htmlEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string htmlReport(const ClassReport& report) {
  return std::string(pageStart) + studentsPart(report) + itemsPart(report) + summaryPart(report) + skippedPart(report) +
         std::string(pageEnd);
}

}  // namespace report
