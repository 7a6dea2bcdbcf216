#include "report/html_report.h"

#include <algorithm>
#include <sstream>
#include <string>

#include "report/report_tables.h"

namespace report {

namespace {

// Grey on white, sized to print a section on one A4 or Letter page; dates and
// numbers never wrap, long paths may break anywhere.
constexpr std::string_view pageStart = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Velmora class report</title>
<style>
@page { margin: 12mm; }
body { font-family: sans-serif; font-size: 10pt; color: #000; background: #fff; margin: 1.5em; max-width: 60em; }
h1 { font-size: 1.5em; margin: 0 0 0.3em 0; }
h2 { font-size: 1.3em; margin: 0 0 0.3em 0; }
h3 { font-size: 1.05em; margin: 0.9em 0 0.3em 0; break-after: avoid; }
p, ul { margin: 0.3em 0; }
section.page { margin-top: 2em; }
table { border-collapse: collapse; }
th, td { border: 1px solid #777; padding: 0.05em 0.4em; text-align: left; vertical-align: top; }
table.items, table.practise, table.progress { width: 100%; }
td.sentence { width: 100%; }
th { background: #e8e8e8; font-weight: bold; }
td.number, th.number { text-align: right; }
td.date, td.number, th { white-space: nowrap; }
td.file { overflow-wrap: anywhere; }
tr { break-inside: avoid; }
tr.again td.again { font-weight: bold; }
p.legend { font-size: 0.8em; color: #333; margin: 0.2em 0; }
p.folders { overflow-wrap: anywhere; }
ul.practise { list-style: none; margin: 0; padding: 0; }
ul.practise li { display: inline; }
ul.practise li + li::before { content: " \00B7  "; }
span.item { font-weight: bold; }
span.lesson { display: inline-block; white-space: nowrap; margin-right: 1.2em; }
svg.bar rect.missed { fill: #aaa; stroke: #000; stroke-width: 0.5; }
svg.bar rect.again { fill: #333; }
svg { display: block; margin-top: 0.15em; }
svg.line polyline { fill: none; stroke: #000; stroke-width: 1.2; }
svg.line circle { fill: #000; }
@media print {
  body { margin: 0; font-size: 8pt; line-height: 1.15; max-width: none; }
  section.page { margin-top: 0; }
  section.page + section.page { break-before: page; }
  th { background: none; }
}
</style>
</head>
<body>
)";
constexpr std::string_view pageEnd = "</body>\n</html>\n";

// Small pictures, in pixels.
constexpr int barWidth = 80;
constexpr int barHeight = 9;
constexpr int lineWidth = 64;
constexpr int lineHeight = 12;
constexpr int linePadding = 2;

std::string number(long long value) { return std::to_string(value); }

void appendEscaped(std::string& out, std::string_view text) {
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
}

// The page is built in pieces and handed on to the stream a piece at a time.
class Page {
 public:
  explicit Page(std::ostream& out) : out_(out) {}
  ~Page() { flush(); }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  Page& operator<<(std::string_view text) {
    text_ += text;
    return *this;
  }
  Page& operator<<(char c) {
    text_ += c;
    return *this;
  }
  Page& escaped(std::string_view text) {
    appendEscaped(text_, text);
    return *this;
  }
  Page& element(std::string_view tag, std::string_view text, std::string_view classes = {}) {
    text_ += '<';
    text_ += tag;
    if (!classes.empty()) *this << " class=\"" << classes << '"';
    text_ += '>';
    escaped(text);
    return *this << "</" << tag << '>';
  }
  // Hands the text so far on once there is enough of it.
  void spill() {
    if (text_.size() >= spillSize) flush();
  }

 private:
  static constexpr std::size_t spillSize = 64 * 1024;
  void flush() {
    out_.write(text_.data(), static_cast<std::streamsize>(text_.size()));
    text_.clear();
  }

  std::ostream& out_;
  std::string text_;
};

bool isDate(std::string_view title) { return title == "Date"; }

std::string_view cellClasses(const Table::Column& column) {
  if (column.number) return "number";
  return isDate(column.title) ? "date" : "";
}

std::string_view headClasses(const Table::Column& column) { return column.number ? "number" : ""; }

// The page is narrow: its heads are the short titles, which the legend explains.
void writeHeadRow(Page& page, const Table& table, std::string_view extra = {}) {
  page << "<thead><tr>";
  for (const auto& column : table.columns) page.element("th", column.shortTitle, headClasses(column));
  if (!extra.empty()) page.element("th", extra);
  page << "</tr></thead>\n";
}

void writeCells(Page& page, const Table& table, const Table::Cells& cells) {
  for (std::size_t c = 0; c < cells.size(); ++c) page.element("td", cells[c], cellClasses(table.columns[c]));
}

// The scores of a student's lessons as a small line, the last lesson marked.
std::string scoreLine(const ClassReport& report, const Student& student) {
  if (student.lessonCount < 2) return {};
  const auto first = report.lessons.begin() + static_cast<std::ptrdiff_t>(student.firstLesson);
  const auto last = first + static_cast<std::ptrdiff_t>(student.lessonCount);
  const auto [low, high] = std::minmax_element(first, last, [](const LessonRecord& a, const LessonRecord& b) {
    return a.score < b.score;
  });
  const double span = std::max(1, high->score - low->score);
  const double step = static_cast<double>(lineWidth - 2 * linePadding) / static_cast<double>(student.lessonCount - 1);
  std::string points;
  int x = 0, y = 0;
  for (auto lesson = first; lesson != last; ++lesson) {
    const auto index = static_cast<double>(lesson - first);
    x = static_cast<int>(linePadding + index * step + 0.5);
    y = static_cast<int>(linePadding + (high->score - lesson->score) / span * (lineHeight - 2 * linePadding) + 0.5);
    if (!points.empty()) points += ' ';
    points += number(x) + ',' + number(y);
  }
  return "<svg class=\"line\" width=\"" + number(lineWidth) + "\" height=\"" + number(lineHeight) +
         "\" role=\"img\" aria-label=\"scores over " + number(static_cast<long long>(student.lessonCount)) +
         " lessons\"><polyline points=\"" + points + "\"/><circle cx=\"" + number(x) + "\" cy=\"" + number(y) +
         "\" r=\"2\"/></svg>";
}

void writeStudents(Page& page, const ClassReport& report, const Section& section, StudentOrder order) {
  const Table table = lessonTable(report, studentLines(report, section, order), studentsPage);
  const auto students = studentsInOrder(report, section, order);
  const auto again = static_cast<std::size_t>(
      std::find_if(table.columns.begin(), table.columns.end(), [](const auto& c) { return c.title == "Missed again"; }) -
      table.columns.begin());
  page.element("h3", studentsTitle(order)) << "\n<table class=\"students\">\n";
  writeHeadRow(page, table, progressTitle);
  page << "<tbody>\n";
  Table::Cells cells;
  for (std::size_t r = 0; r < table.rowCount; ++r) {
    table.row(r, cells);
    page << (cells[again] != "0" ? "<tr class=\"again\">" : "<tr>");
    writeCells(page, table, cells);
    page << "<td>" << scoreLine(report, *students[r]) << "</td></tr>\n";
    page.spill();
  }
  page << "</tbody>\n</table>\n<p class=\"legend\">";
  for (const std::string_view line : studentLegend) page.escaped(line) << ' ';
  page << "</p>\n";
}

void writePractiseList(Page& page, const ClassReport& report, const std::vector<PracticeLine>& lines, bool again) {
  page << "<td><ul class=\"practise\">";
  for (const PracticeLine& line : lines) {
    if (line.missedAgain != again) continue;
    page << "<li><span class=\"item\">" << number(line.item) << "</span> ";
    page.escaped(report.sentences[static_cast<std::size_t>(line.item)]) << "</li>";
  }
  page << "</ul></td>";
}

void writePractice(Page& page, const ClassReport& report, const Section& section, StudentOrder order) {
  page.element("h3", practiseTitle) << '\n';
  bool any = false;
  for (const Student* student : studentsInOrder(report, section, order)) {
    const LessonRecord& lesson = report.latestLesson(*student);
    const auto lines = sentencesToPractise(lesson);
    if (lines.empty()) continue;
    if (!any)
      page << "<table class=\"practise\">\n<thead><tr><th>Name</th><th>Missed again in the review</th>"
              "<th>Missed in the first pass</th></tr></thead>\n<tbody>\n";
    any = true;
    page << "<tr>";
    page.element("td", lesson.loginName);
    writePractiseList(page, report, lines, true);
    writePractiseList(page, report, lines, false);
    page << "</tr>\n";
    page.spill();
  }
  if (any) page << "</tbody>\n</table>\n";
  else page.element("p", noItemMissed) << '\n';
}

// "85 (+3)" for a figure and its change since the lesson before.
std::string withChange(const Table::Cells& cells, std::size_t value) {
  return cells[value + 1].empty() ? cells[value] : cells[value] + " (" + cells[value + 1] + ')';
}

// A student's lessons side by side, wrapping as the page needs: the date, then
// the score, missed and missed again, each with its change.
void writeProgress(Page& page, const ClassReport& report, const Section& section, StudentOrder order) {
  page.element("h3", progressTitle) << '\n';
  bool any = false;
  Table::Cells cells;
  for (const Student* student : studentsInOrder(report, section, order)) {
    if (student->lessonCount < 2) continue;
    if (!any)
      page << "<table class=\"progress\">\n<thead><tr><th>Name</th><th>Lessons: date, then score, missed and "
              "missed again, each with its change</th></tr></thead>\n<tbody>\n";
    any = true;
    page << "<tr>";
    page.element("td", report.latestLesson(*student).loginName) << "<td>";
    const Table table = lessonTable(report, progressLines(report, *student), progress);
    for (std::size_t r = 0; r < table.rowCount; ++r) {
      table.row(r, cells);
      page << "<span class=\"lesson\">";
      page.element("span", cells[progressDate], "date") << "<br>";
      page.escaped(withChange(cells, progressScore) + " \u00B7 " + withChange(cells, progressMissed) + " \u00B7 " +
                   withChange(cells, progressAgain))
          << "</span>";
    }
    page << "</td></tr>\n";
    page.spill();
  }
  if (any) page << "</tbody>\n</table>\n";
  else page.element("p", noProgress) << '\n';
}

// The bar of an item: missed in the first pass, the part missed again darker.
std::string itemBar(const ItemRow& row, int mostMissed) {
  const double scale = static_cast<double>(barWidth) / mostMissed;
  const int missed = std::max(1, static_cast<int>(row.missed * scale + 0.5));
  const int again = static_cast<int>(row.missedAgain * scale + 0.5);
  std::string out = "<svg class=\"bar\" width=\"" + number(barWidth + 1) + "\" height=\"" + number(barHeight + 1) +
                    "\" role=\"img\" aria-label=\"" + number(row.missed) + " missed, " + number(row.missedAgain) +
                    " again\"><rect class=\"missed\" x=\"0.5\" y=\"0.5\" width=\"" + number(missed) +
                    "\" height=\"" + number(barHeight) + "\"/>";
  if (again > 0)
    out += "<rect class=\"again\" x=\"0.5\" y=\"0.5\" width=\"" + number(again) + "\" height=\"" + number(barHeight) +
           "\"/>";
  return out + "</svg>";
}

void writeItems(Page& page, const ClassReport& report, const Section& section) {
  page.element("h3", itemsTitle) << '\n';
  if (section.items.empty()) {
    page.element("p", noItemMissed) << '\n';
    return;
  }
  const Table table = itemTable(report, section);
  page << "<table class=\"items\" id=\"items-";
  page.escaped(section.classSection) << "\">\n<thead><tr>";
  for (std::size_t c = 0; c + 1 < table.columns.size(); ++c)
    page.element("th", table.columns[c].shortTitle, headClasses(table.columns[c]));
  page << "<th>Chart</th>";
  page.element("th", table.columns.back().shortTitle) << "</tr></thead>\n<tbody>\n";
  Table::Cells cells;
  for (std::size_t r = 0; r < table.rowCount; ++r) {
    table.row(r, cells);
    page << "<tr>";
    for (std::size_t c = 0; c + 1 < cells.size(); ++c) page.element("td", cells[c], "number");
    page << "<td>" << itemBar(section.items[r], section.items.front().missed) << "</td>";
    page.element("td", cells.back(), "sentence") << "</tr>\n";
  }
  page << "</tbody>\n</table>\n";
}

void writeSection(Page& page, const ClassReport& report, const Section& section, StudentOrder order) {
  int lessons = 0;
  for (std::size_t s = section.firstStudent; s < section.firstStudent + section.studentCount; ++s)
    lessons += static_cast<int>(report.students[s].lessonCount);
  page << "<section class=\"page\" id=\"section-";
  page.escaped(section.classSection) << "\">\n";
  page.element("h2", sectionTitle(section)) << '\n';
  page.element("p", number(static_cast<long long>(section.studentCount)) + " students, " + number(lessons) + " lessons.")
      << '\n';
  writeStudents(page, report, section, order);
  writePractice(page, report, section, order);
  writeProgress(page, report, section, order);
  writeItems(page, report, section);
  page << "</section>\n";
}

void writeTableRows(Page& page, const Table& table) {
  Table::Cells cells;
  for (std::size_t r = 0; r < table.rowCount; ++r) {
    table.row(r, cells);
    page << "<tr>";
    writeCells(page, table, cells);
    page << "</tr>\n";
    page.spill();
  }
}

void writeSkipped(Page& page, const ClassReport& report) {
  page.element("h3", skippedTitle) << '\n';
  if (report.skipped.empty()) {
    page.element("p", nothingSkipped) << '\n';
    return;
  }
  page << "<table id=\"skipped\">\n<thead><tr><th>File</th><th>Reason</th></tr></thead>\n<tbody>\n";
  for (const SkippedFile& file : report.skipped) {
    page << "<tr>";
    page.element("td", file.file, "file").element("td", file.reason) << "</tr>\n";
    page.spill();
  }
  page << "</tbody>\n</table>\n";
}

void writeTail(Page& page, const ClassReport& report) {
  page << "<section class=\"page\" id=\"summary\">\n";
  page.element("h2", summaryTitle) << "\n<table id=\"summary-figures\">\n<tbody>\n";
  for (const auto& [label, value] : summaryLines(report.summary)) {
    page << "<tr>";
    page.element("th", label).element("td", value, "number") << "</tr>\n";
  }
  page << "</tbody>\n</table>\n";
  page.element("h3", unregisteredTitle) << '\n';
  if (report.unregistered.empty()) {
    page.element("p", nothingSkipped) << '\n';
  } else {
    const Table table = lessonTable(report, unregisteredLines(report), unregisteredRuns);
    page << "<table id=\"unregistered\">\n";
    writeHeadRow(page, table);
    page << "<tbody>\n";
    writeTableRows(page, table);
    page << "</tbody>\n</table>\n";
  }
  writeSkipped(page, report);
  page << "</section>\n";
}

}  // namespace

std::string htmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  appendEscaped(out, text);
  return out;
}

void writeHtmlReport(std::ostream& out, const ClassReport& report, const RenderOptions& options) {
  Page page(out);
  page << pageStart;
  page.element("h1", reportTitle) << '\n';
  page.element("p", madeFromText(report, options.madeAt)) << "\n<p class=\"folders\">";
  for (std::size_t f = 0; f < report.folders.size(); ++f) (f > 0 ? page << "<br>" : page).escaped(report.folders[f]);
  page << "</p>\n";
  if (report.sections.empty()) page.element("p", noLessons) << '\n';
  for (const Section& section : report.sections) writeSection(page, report, section, options.order);
  writeTail(page, report);
  page << pageEnd;
}

std::string htmlReport(const ClassReport& report, const RenderOptions& options) {
  std::ostringstream out;
  writeHtmlReport(out, report, options);
  return out.str();
}

}  // namespace report
