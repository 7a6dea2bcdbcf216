#include "report/html_report.h"

#include <algorithm>
#include <sstream>
#include <string>

#include "report/report_style.h"
#include "report/report_tables.h"

namespace report {

namespace {

// The style, report.css, is the page's only one: a page that shows the report
// lets it in by its hash. Grey on white, sized to print a section of thirty
// students on one A4 or Letter page: a row a student, the sentences in two
// halves below. Dates and numbers never wrap, long paths may break anywhere.
// The fonts are of Arial's width or narrower, so that what fits here fits on a
// school's computers.
constexpr std::string_view pageStart = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Velmora class report</title>
<style>
)";
constexpr std::string_view pageBody = "</style>\n</head>\n<body>\n";
constexpr std::string_view pageEnd = "</body>\n</html>\n";

// Small pictures, in pixels, no taller than a line of print.
constexpr int barWidth = 32;
constexpr int barHeight = 8;
constexpr int lineWidth = 40;
constexpr int lineHeight = 10;
constexpr int linePadding = 2;

// The heads of the table of students and the classes of their columns.
constexpr std::pair<std::string_view, std::string_view> studentHeads[] = {
    {"Name", ""},       {"Lessons", ""},    {"Reached", ""}, {"Score", "number"},
    {"Change", "number"}, {progressTitle, ""}, {"Right", "number"},   {"Missed", "number"},
    {"Again", "number"}, {"Items missed again \u00B7 once", ""},
};
constexpr std::pair<std::string_view, std::string_view> itemHeads[] = {
    {"Item", "number"}, {"Missed", "number"}, {"Again", "number"}, {"", ""}, {"Sentence", ""},
};
// What the columns and words of the table of students stand for, around the
// legend every output gives.
constexpr std::string_view pageLegendStart = "Lessons, Score, Missed, Again: each lesson, the latest last.";
constexpr std::string_view pageLegendEnd = "Items: those missed again (bold), then those missed once.";
constexpr std::string_view practiseDivider = " \u00B7 ";
constexpr std::size_t yearAndDash = 5;  // "YYYY-" of "YYYY-MM-DD"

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
void writeHeadRow(Page& page, const Table& table) {
  page << "<thead><tr>";
  for (const auto& column : table.columns) page.element("th", column.shortTitle, headClasses(column));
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

using LessonCells = std::vector<Table::Cells>;  // a student's lessons in date order, the latest last

// The figure `cell` of each of a student's lessons, the earlier ones lighter.
void writeHistory(Page& page, const LessonCells& lessons, std::size_t cell) {
  page << "<td class=\"history\">";
  for (std::size_t r = 0; r + 1 < lessons.size(); ++r) page.element("span", lessons[r][cell], "earlier") << ' ';
  page.escaped(lessons.back()[cell]) << "</td>";
}

// The dates of a student's lessons; an earlier lesson of the latest one's year
// shows only its month and day.
void writeDates(Page& page, const LessonCells& lessons) {
  const std::string_view latest = lessons.back()[pageDate];
  page << "<td class=\"dates\">";
  for (std::size_t r = 0; r + 1 < lessons.size(); ++r) {
    const std::string_view date = lessons[r][pageDate];
    const bool sameYear = date.size() == latest.size() && date.substr(0, yearAndDash) == latest.substr(0, yearAndDash);
    page.element("span", sameYear ? date.substr(yearAndDash) : date, "date earlier") << ' ';
  }
  page.element("span", latest, "date") << "</td>";
}

// The items of the latest lesson to practise, as their numbers: those missed
// again first and darker, then those missed only once.
void writeItemNumbers(Page& page, const std::vector<PracticeLine>& lines) {
  std::string again, once;
  for (const PracticeLine& line : lines) {
    std::string& into = line.missedAgain ? again : once;
    if (!into.empty()) into += ' ';
    into += number(line.item);
  }
  page << "<td class=\"items\">";
  if (!again.empty()) page << "<span class=\"again\">" << again << "</span>";
  if (!again.empty() && !once.empty()) page << practiseDivider;
  page << once << "</td>";
}

// One row a student: the latest lesson's figures, each beside those of the
// lessons before it, the score line, and the items to practise.
void writeStudentRow(Page& page, const ClassReport& report, const Student& student, LessonCells& lessons) {
  const Table table = lessonTable(report, progressLines(report, student), studentsPage);
  lessons.resize(table.rowCount);
  for (std::size_t r = 0; r < table.rowCount; ++r) table.row(r, lessons[r]);
  const Table::Cells& cells = lessons.back();
  const LessonRecord& latest = report.latestLesson(student);
  page << "<tr>";
  page.element("td", latest.loginName);
  writeDates(page, lessons);
  page.element("td", cells[pageReached], "reached");
  writeHistory(page, lessons, pageScore);
  page.element("td", cells[pageChange], "number") << "<td class=\"line\">" << scoreLine(report, student) << "</td>";
  page.element("td", cells[pageRight], "number");
  writeHistory(page, lessons, pageMissed);
  writeHistory(page, lessons, pageAgain);
  writeItemNumbers(page, sentencesToPractise(latest));
  page << "</tr>\n";
}

void writeStudents(Page& page, const ClassReport& report, const Section& section, StudentOrder order) {
  page.element("h3", studentsTitle(order)) << "\n<table class=\"students\">\n<thead><tr>";
  for (const auto& [head, classes] : studentHeads) page.element("th", head, classes);
  page << "</tr></thead>\n<tbody>\n";
  LessonCells lessons;
  for (const Student* student : studentsInOrder(report, section, order)) {
    writeStudentRow(page, report, *student, lessons);
    page.spill();
  }
  page << "</tbody>\n</table>\n<p class=\"legend\">";
  page.escaped(pageLegendStart);
  for (const std::string_view sentence : studentLegend) (page << ' ').escaped(sentence);
  (page << ' ').escaped(pageLegendEnd) << "</p>\n";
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

void writeItemRows(Page& page, const Table& table, const Section& section, std::size_t from, std::size_t to) {
  page << "<table>\n<thead><tr>";
  for (const auto& [head, classes] : itemHeads) page.element("th", head, classes);
  page << "</tr></thead>\n<tbody>\n";
  Table::Cells cells;
  for (std::size_t r = from; r < to; ++r) {
    table.row(r, cells);
    page << "<tr>";
    page.element("td", cells[itemNumber], "number");
    page.element("td", cells[itemMissed] + " of " + cells[itemPlayed], "number");
    page.element("td", cells[itemAgain], "number");
    page << "<td class=\"bar\">" << itemBar(section.items[r], section.items.front().missed) << "</td>";
    const std::string set = cells.size() > itemSet ? " (" + cells[itemSet] + ")" : "";
    page.element("td", cells[itemSentence] + set, "sentence") << "</tr>\n";
  }
  page << "</tbody>\n</table>\n";
}

// The column Missed told by the section's own most missed item.
std::string itemsLegend(const ItemRow& row) {
  return "Missed \"" + number(row.missed) + " of " + number(row.played) + "\": item " + number(row.item) +
         " was played by " + counted(static_cast<std::size_t>(row.played), "student", "students") +
         " and missed by " + number(row.missed) + " in the first pass. Again: missed again in the review.";
}

// Most missed first, down the left half and on down the right.
void writeItems(Page& page, const ClassReport& report, const Section& section) {
  page.element("h3", itemsTitle) << '\n';
  if (section.items.empty()) {
    page.element("p", noItemMissed) << '\n';
    return;
  }
  const Table table = itemTable(report, section);
  const std::size_t half = (table.rowCount + 1) / 2;
  page << "<div class=\"items\" id=\"items-";
  page.escaped(section.classSection) << "\">\n";
  writeItemRows(page, table, section, 0, half);
  if (half < table.rowCount) writeItemRows(page, table, section, half, table.rowCount);
  page << "</div>\n";
  page.element("p", itemsLegend(section.items.front()), "legend") << '\n';
}

void writeSection(Page& page, const ClassReport& report, const Section& section, StudentOrder order) {
  int lessons = 0;
  for (std::size_t s = section.firstStudent; s < section.firstStudent + section.studentCount; ++s)
    lessons += static_cast<int>(report.students[s].lessonCount);
  page << "<section class=\"page\" id=\"section-";
  page.escaped(section.classSection) << "\">\n";
  page.element("h2", sectionTitle(section)) << ' ';
  page.element("p",
               counted(section.studentCount, "student", "students") + ", " +
                   counted(static_cast<std::size_t>(lessons), "lesson", "lessons") + '.',
               "count")
      << '\n';
  writeStudents(page, report, section, order);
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
    page.element("td", report.fileInFolder(file), "file").element("td", file.reason) << "</tr>\n";
    page.spill();
  }
  page << "</tbody>\n</table>\n";
}

// Only where the teacher gave a class list.
void writeUnmatched(Page& page, const ClassReport& report) {
  if (!report.classList) return;
  page.element("h3", unmatchedTitle) << '\n';
  page.element("p", classListText(*report.classList)) << '\n';
  if (!report.classList->problems.empty()) {
    page << "<ul id=\"class-list-problems\">\n";
    for (const std::string& problem : report.classList->problems) page.element("li", problem) << '\n';
    page << "</ul>\n";
  }
  if (report.classList->unmatched.empty()) {
    page.element("p", everyoneMatched) << '\n';
    return;
  }
  const Table table = unmatchedTable(report);
  page << "<table id=\"unmatched\">\n";
  writeHeadRow(page, table);
  page << "<tbody>\n";
  writeTableRows(page, table);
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
  writeUnmatched(page, report);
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
  page << pageStart << reportStyle() << pageBody;
  page.element("h1", reportTitle) << '\n';
  page.element("p", madeFromText(report, options.madeAt)) << "\n<p class=\"folders\">";
  for (std::uint32_t f = 0; f < report.folders.size(); ++f) {
    const std::string label = report.folderLabel(f);
    (f > 0 ? page << "<br>" : page).escaped(label.empty() ? label : label + "\u2002").escaped(report.folders[f]);
  }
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
