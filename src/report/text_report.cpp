/*
 * Lays a finished class report out as plain text on an output stream: a header, one part for each
 * section, then a tail with the summary and what was left out. Titles, row data and fixed phrases
 * come from the shared report tables, and the code here settles only widths, blanks and line
 * breaks. Tables pass through a measuring and a writing step, so that columns line up by shown
 * characters and not by bytes. Nothing is kept between calls; the stream, the report and the
 * student order are handed down from the entry point to each helper.
 */
#include "report/text_report.h"

#include <algorithm>
#include <span>
#include <sstream>

#include "report/report_tables.h"

namespace report {

namespace {

constexpr std::string_view columnGap = "  ";
constexpr std::string_view indent = "  ";
constexpr std::size_t rowWidth = 100;

// Characters as the terminal shows them: UTF-8 continuation bytes take no column.
std::size_t shownWidth(std::string_view text) {
  // An "é" is the bytes C3 A9: C3 & C0 is C0 and counts, A9 & C0 is 80 and does not, so the width
  // is 1 where size() gives 2.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A line, less the blanks that would end it.
void writeLine(std::ostream& out, std::string_view line) {
  const auto end = line.find_last_not_of(' ');
  out << line.substr(0, end == std::string_view::npos ? 0 : end + 1) << '\n';
}

// The width must be at least the shown width of the text: the subtraction is unsigned, and a wider
// text would ask for an enormous padding. writeTable keeps this by measuring every title and cell
// first.
void appendCell(std::string& line, std::string_view text, std::size_t width, bool rightAligned) {
  const std::string padding(width - shownWidth(text), ' ');
  if (rightAligned) line += padding;
  line += text;
  if (!rightAligned) line += padding;
}

// The lead goes before the first column and is not part of any width, so a table shifts as a whole
// only if each of its rows gets the same lead.
void writeRow(std::ostream& out, std::string_view lead, const Table& table, const std::vector<std::size_t>& widths,
              const Table::Cells& cells) {
  std::string line(lead);
  for (std::size_t c = 0; c < cells.size(); ++c) {
    if (c > 0) line += columnGap;
    appendCell(line, cells[c], widths[c], table.columns[c].number);
  }
  writeLine(out, line);
}

// The table's rows are made twice: once to measure the columns, once to write them.
void writeTable(std::ostream& out, const Table& table, std::string_view lead = {}) {
  Table::Cells cells;
  for (const auto& column : table.columns) cells.emplace_back(column.shortTitle);
  std::vector<std::size_t> widths;
  for (const auto& title : cells) widths.push_back(shownWidth(title));
  Table::Cells row;
  // Both passes must get the same text for a row, since the widths found here are what appendCell
  // relies on in the second. One row buffer serves all calls, so only the widths are held for the
  // whole table.
  for (std::size_t r = 0; r < table.rowCount; ++r) {
    table.row(r, row);
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], shownWidth(row[c]));
  }
  writeRow(out, lead, table, widths, cells);
  for (std::size_t r = 0; r < table.rowCount; ++r) {
    table.row(r, row);
    writeRow(out, lead, table, widths, row);
  }
}

// Words run on to the next line where the next would pass the width of a row.
void writeWrapped(std::ostream& out, std::span<const std::string_view> sentences) {
  std::string line;
  for (const std::string_view sentence : sentences) {
    for (std::size_t at = 0; at < sentence.size();) {
      const std::size_t end = std::min(sentence.find(' ', at), sentence.size());
      const std::string_view word = sentence.substr(at, end - at);
      // With 95 columns filled, a word of 4 still fits (95 + 1 + 4 = 100) and one of 5 moves to
      // the next line. The check for an empty line lets a word wider than a row stand alone,
      // uncut, with no blank line before it.
      if (!line.empty() && shownWidth(line) + 1 + shownWidth(word) > rowWidth) {
        out << line << '\n';
        line.clear();
      }
      if (!line.empty()) line += ' ';
      line += word;
      // After the last word, end is the sentence's size, so this steps past it and ends the loop.
      // The line carries over, and the next sentence goes on in the same paragraph.
      at = end + 1;
    }
  }
  if (!line.empty()) out << line << '\n';
}

void heading(std::ostream& out, std::string_view title, char underline = '-') {
  out << '\n' << title << '\n' << std::string(shownWidth(title), underline) << '\n';
}

// Only a student's latest lesson counts here: a sentence missed earlier but not in that lesson is
// not listed.
void writePractice(std::ostream& out, const ClassReport& report, const Section& section, StudentOrder order) {
  bool any = false;
  for (const Student* student : studentsInOrder(report, section, order)) {
    const LessonRecord& lesson = report.latestLesson(*student);
    const auto lines = sentencesToPractise(lesson);
    if (lines.empty()) continue;
    any = true;
    out << lesson.loginName << ", lesson of " << isoDateText(lesson.date);
    if (lesson.set != 0) out << ", set " << report.setOf(lesson).title;
    out << ":\n";
    for (const PracticeLine& line : lines) {
      const std::string item = std::to_string(line.item);
      // Both labels fill 14 columns and the number is set right in 3, so item 7 gets two blanks
      // before it and the sentences line up. An item number must have at most three digits, or the
      // unsigned 3 - size would wrap.
      writeLine(out, std::string(indent) + (line.missedAgain ? "missed again  " : "missed        ") +
                         std::string(3 - item.size(), ' ') + item + std::string(columnGap) +
                         report.sentence(lesson.set, line.item));
    }
  }
  if (!any) out << noItemMissed << '\n';
}

void writeProgress(std::ostream& out, const ClassReport& report, const Section& section, StudentOrder order) {
  bool any = false;
  for (const Student* student : studentsInOrder(report, section, order)) {
    // Progress needs two lessons to compare, so a student with one is passed over and does not
    // count against the closing phrase.
    if (student->lessonCount < 2) continue;
    any = true;
    out << report.latestLesson(*student).loginName << '\n';
    writeTable(out, lessonTable(report, progressLines(report, *student), progress), indent);
  }
  if (!any) out << noProgress << '\n';
}

void writeSection(std::ostream& out, const ClassReport& report, const Section& section, StudentOrder order) {
  heading(out, sectionTitle(section), '=');
  heading(out, studentsTitle(order));
  writeTable(out, lessonTable(report, studentLines(report, section, order), studentsText));
  heading(out, practiseTitle);
  writePractice(out, report, section, order);
  heading(out, progressTitle);
  writeProgress(out, report, section, order);
  heading(out, itemsTitle);
  if (section.items.empty()) out << noItemMissed << '\n';
  else writeTable(out, itemTable(report, section));
}

void writeTail(std::ostream& out, const ClassReport& report) {
  heading(out, summaryTitle);
  for (const auto& [label, value] : summaryLines(report.summary)) out << label << ": " << value << '\n';
  heading(out, unregisteredTitle);
  if (report.unregistered.empty()) out << nothingSkipped << '\n';
  else writeTable(out, lessonTable(report, unregisteredLines(report), unregisteredRuns));
  heading(out, skippedTitle);
  if (report.skipped.empty()) out << nothingSkipped << '\n';
  for (const SkippedFile& file : report.skipped) out << report.fileInFolder(file) << ": " << file.reason << '\n';
  // The part on the class list comes last because a report without a list ends here.
  if (!report.classList) return;
  heading(out, unmatchedTitle);
  out << classListText(*report.classList) << '\n';
  for (const std::string& problem : report.classList->problems) out << indent << problem << '\n';
  if (report.classList->unmatched.empty()) out << everyoneMatched << '\n';
  else writeTable(out, unmatchedTable(report));
}

}  // namespace

void writeTextReport(std::ostream& out, const ClassReport& report, const RenderOptions& options) {
  out << reportTitle << '\n' << madeFromText(report, options.madeAt) << '\n';
  // Each folder in full once; the rows name a file within it.
  for (std::uint32_t f = 0; f < report.folders.size(); ++f) {
    // A folder with an empty label is shown by its path alone, without the gap that would follow a
    // label.
    const std::string label = report.folderLabel(f);
    out << indent << label << (label.empty() ? "" : "  ") << report.folders[f] << '\n';
  }
  out << '\n';
  if (report.sections.empty()) {
    out << noLessons << '\n';
  } else {
    writeWrapped(out, studentLegend);
  }
  for (const Section& section : report.sections) writeSection(out, report, section, options.order);
  writeTail(out, report);
}

std::string textReport(const ClassReport& report, const RenderOptions& options) {
  std::ostringstream out;
  writeTextReport(out, report, options);
  return out.str();
}

}  // namespace report
