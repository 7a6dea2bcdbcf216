/*
 * Makes the tables, headings and summary lines that the outputs share, so that they agree in
 * content and wording. For a table of lessons, one of the functions giving LessonLine picks the
 * lessons and pairs them with the ones before; lessonTable then picks the columns marked for the
 * output asking, and the cells become text when a row is asked for. Lines and tables point into
 * the ClassReport instead of copying it, so the report must outlive them and its vectors must not
 * change meanwhile. The pairing relies on a student's lessons standing side by side in
 * report.lessons, in order.
 */
#include "report/report_tables.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace report {

namespace {

using Column = Table::Column;
using Cells = Table::Cells;

std::string number(int value) { return std::to_string(value); }
std::string number(std::size_t value) { return std::to_string(value); }

// Score is a field and the other two are counted by methods; these wrappers give them one
// signature, so that changeText can apply any of them to the lesson before.
int scoreOf(const LessonRecord& lesson) { return lesson.score; }
int missedOf(const LessonRecord& lesson) { return lesson.missedCount(); }
int missedAgainOf(const LessonRecord& lesson) { return lesson.missedAgainCount(); }

// The longest int, "-2147483648", has 11 characters, so the buffer suffices and the conversion
// cannot fail for want of room.
void appendNumber(std::string& out, int value) {
  char digits[16];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// The bit's index is the item's number, and bit 0 is not looked at. Items 3 and 12 give "3 12"; an
// empty set gives an empty text.
std::string itemNumbers(const ItemSet& items) {
  std::string out;
  for (int item = 1; item <= frame::itemSlots; ++item) {
    if (!items.test(static_cast<std::size_t>(item))) continue;
    if (!out.empty()) out += ' ';
    appendNumber(out, item);
  }
  return out;
}

// How far a lesson went, as far as its file can tell.
std::string reachText(const LessonRecord& lesson) {
  switch (lesson.reach) {
    case LessonReach::finished: return "finished";
    case LessonReach::reviewUnknown: return "first pass done";
    case LessonReach::firstPass: break;
  }
  // Reached for a lesson that stopped in the first pass: 0 gives "before item 1", 12 gives "item
  // 12".
  return lesson.stoppedAt == 0 ? "before item 1" : "item " + number(lesson.stoppedAt);
}

// "+3", "-2", "0"; empty without a lesson before.
std::string changeText(int now, const LessonRecord* previous, int (*value)(const LessonRecord&)) {
  if (!previous) return {};
  // The minus sign comes with the number, the plus must be added: 17 after 20 gives "-3", 20 after
  // 17 gives "+3". An unchanged value gives "0", which stays distinct from the empty cell of a
  // first lesson.
  const int change = now - value(*previous);
  return change > 0 ? "+" + number(change) : number(change);
}

// The set's title, and when its items were not given, that it was not.
std::string setText(const PlayedSet& set) { return set.known ? set.title : set.title + " (not given)"; }

// `shownIn` joins the ShownIn bits of the tables that have the column. `cell` is a plain function
// pointer, so the lambdas in the table below cannot capture anything; what they need comes in
// through the report and the line.
struct LessonColumn {
  Column column;
  unsigned shownIn;
  std::string (*cell)(const ClassReport&, const LessonLine&);
};

// The columns with the bit studentsPage must keep the order of StudentPageCell: date, reached,
// score, change, right, missed, missed again. A column added among them, or moved, shifts the
// cells that the enum names.
constexpr unsigned allStudentTables = studentsText | studentsPage | studentsCsv;
// Despite the name, unregisteredRuns is not among these bits: the runs nobody registered for show
// no score and no misses.
constexpr unsigned everyLessonTable = allStudentTables | lessonsCsv | progress;
constexpr unsigned spreadsheets = studentsCsv | lessonsCsv;

// Every column a table of lessons can have, in the order they are shown.
const LessonColumn lessonColumns[] = {
    {{"Section", "Section", false}, spreadsheets,
     [](const ClassReport&, const LessonLine& l) { return l.lesson->classSection; }},
    {{"Name", "Name", false}, studentsText | studentsCsv | lessonsCsv | unregisteredRuns,
     [](const ClassReport&, const LessonLine& l) { return l.lesson->loginName; }},
    {{"Lessons", "Lessons", true}, studentsText | studentsCsv,
     [](const ClassReport&, const LessonLine& l) { return number(l.lessonCount); }},
    // Read alike wherever the reader is; the spreadsheets keep the file's own beside it, as they always had.
    {{"Date", "Date", false}, studentsText | studentsPage | progress | unregisteredRuns,
     [](const ClassReport&, const LessonLine& l) { return isoDateText(l.lesson->date); }},
    {{"Date", "Date", false}, spreadsheets,
     [](const ClassReport&, const LessonLine& l) { return fileDateText(l.lesson->date); }},
    {{"ISO date", "ISO date", false}, spreadsheets,
     [](const ClassReport&, const LessonLine& l) { return isoDateText(l.lesson->date); }},
    {{"Time", "Time", false}, spreadsheets | progress | unregisteredRuns,
     [](const ClassReport&, const LessonLine& l) { return timeText(l.lesson->time); }},
    {{"Reached", "Reached", false}, studentsText | studentsPage | progress,
     [](const ClassReport&, const LessonLine& l) { return reachText(*l.lesson); }},
    {{"Stopped at", "Stopped", true}, spreadsheets | unregisteredRuns,
     [](const ClassReport&, const LessonLine& l) { return number(l.lesson->stoppedAt); }},
    {{"Reached", "Reached", false}, spreadsheets,
     [](const ClassReport&, const LessonLine& l) { return reachText(*l.lesson); }},
    {{"Score", "Score", true}, everyLessonTable,
     [](const ClassReport&, const LessonLine& l) { return number(l.lesson->score); }},
    {{"Score change", "Change", true}, everyLessonTable,
     [](const ClassReport&, const LessonLine& l) { return changeText(l.lesson->score, l.previous, scoreOf); }},
    {{"Right first time", "Right", true}, allStudentTables | lessonsCsv,
     [](const ClassReport&, const LessonLine& l) { return number(l.lesson->rightFirstTime()); }},
    {{"Missed", "Missed", true}, everyLessonTable,
     [](const ClassReport&, const LessonLine& l) { return number(l.lesson->missedCount()); }},
    {{"Missed change", "Change", true}, studentsCsv | lessonsCsv | progress,
     [](const ClassReport&, const LessonLine& l) {
       // A plus sign here means more misses than the time before, so "+2" is a step back, while in
       // the score's column it is a gain.
       return changeText(l.lesson->missedCount(), l.previous, missedOf);
     }},
    {{"Missed again", "Again", true}, everyLessonTable,
     [](const ClassReport&, const LessonLine& l) { return number(l.lesson->missedAgainCount()); }},
    {{"Missed again change", "Change", true}, studentsCsv | lessonsCsv | progress,
     [](const ClassReport&, const LessonLine& l) {
       return changeText(l.lesson->missedAgainCount(), l.previous, missedAgainOf);
     }},
    {{"Items missed", "Items missed", false}, spreadsheets,
     [](const ClassReport&, const LessonLine& l) { return itemNumbers(l.lesson->missed); }},
    {{"Items missed again", "Items missed again", false}, spreadsheets,
     [](const ClassReport&, const LessonLine& l) { return itemNumbers(l.lesson->missedAgain); }},
    {{"File", "File", false}, studentsText | unregisteredRuns,
     [](const ClassReport& r, const LessonLine& l) { return r.fileInFolder(*l.lesson); }},
    {{"File", "File", false}, spreadsheets,
     [](const ClassReport& r, const LessonLine& l) { return r.filePath(*l.lesson); }},
    {{"Copies", "Copies", true}, lessonsCsv,
     [](const ClassReport&, const LessonLine& l) { return number(l.lesson->copies); }},
    {{"Set", "Set", false}, spreadsheets,
     [](const ClassReport& r, const LessonLine& l) { return setText(r.setOf(*l.lesson)); }},
};

// Stepping back by one gives the student's own earlier lesson only because the lessons stand
// together. The test of the count keeps a student with a single lesson from being compared with a
// neighbour's, or with memory before the vector.
LessonLine latestLine(const ClassReport& report, const Student& student) {
  const LessonRecord* latest = &report.latestLesson(student);
  return {latest, student.lessonCount > 1 ? latest - 1 : nullptr, student.lessonCount};
}

// No average at all is shown as "-", which cannot be mistaken for an average of zero.
std::string averageText(const std::optional<double>& average) {
  if (!average) return "-";
  // std::round takes halves away from zero, so 12.25 becomes 122.5, then 123, and is shown as
  // 12.3; formatting 12.25 directly could give 12.2.
  double rounded = std::round(*average * 10.0) / 10.0;
  // An average of -0.04 rounds to negative zero, which compares equal to 0.0 and is therefore
  // replaced by the positive one.
  if (rounded == 0.0) rounded = 0.0;  // no "-0.0"
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", rounded);
  return text;
}

// A report of the built-in items alone says nothing of sets.
bool manySets(const ClassReport& report) { return report.sets.size() > 1; }

// The cells follow the columns of itemColumnsOf and the names of ItemCell, so the three must
// change together. Whatever `cells` held before is replaced.
void itemCells(const ClassReport& report, const ItemRow& row, Cells& cells) {
  cells = {number(row.item), number(row.missed), number(row.missedAgain), number(row.played),
           report.sentence(row.set, row.item)};
  if (manySets(report)) cells.push_back(report.sets[row.set].title);
}

// The set's column comes last, so the other positions are the same whether it is there or not.
std::vector<Column> itemColumnsOf(const ClassReport& report) {
  std::vector<Column> columns = {
      {"Item", "Item", true},     {"Missed", "Missed", true},       {"Missed again", "Again", true},
      {"Played", "Played", true}, {"Sentence", "Sentence", false},
  };
  if (manySets(report)) columns.push_back({"Set", "Set", false});
  return columns;
}

}  // namespace

// One line per student, for the latest lesson, in the order the reader asked for.
std::vector<LessonLine> studentLines(const ClassReport& report, const Section& section, StudentOrder order) {
  std::vector<LessonLine> lines;
  for (const Student* student : studentsInOrder(report, section, order)) lines.push_back(latestLine(report, *student));
  return lines;
}

// Keeps the order of report.students: the choice made with --sort does not reach these lines.
std::vector<LessonLine> everyStudentLines(const ClassReport& report) {
  std::vector<LessonLine> lines;
  for (const Student& student : report.students) lines.push_back(latestLine(report, student));
  return lines;
}

std::vector<LessonLine> progressLines(const ClassReport& report, const Student& student) {
  std::vector<LessonLine> lines;
  // With firstLesson 5 and lessonCount 3 this gives lessons 5, 6 and 7, whose lessons before are
  // none, 5 and 6.
  for (std::size_t i = 0; i < student.lessonCount; ++i) {
    const LessonRecord* lesson = &report.lessons[student.firstLesson + i];
    lines.push_back({lesson, i > 0 ? lesson - 1 : nullptr, student.lessonCount});
  }
  return lines;
}

// Goes student by student rather than straight through report.lessons, so that the first lesson of
// each has none before it and shows no change against somebody else's.
std::vector<LessonLine> everyLessonLines(const ClassReport& report) {
  std::vector<LessonLine> lines;
  for (const Student& student : report.students) {
    const auto own = progressLines(report, student);
    lines.insert(lines.end(), own.begin(), own.end());
  }
  return lines;
}

// These runs are kept apart from the students' lessons and belong to nobody, so there is no lesson
// before and the count is 1.
std::vector<LessonLine> unregisteredLines(const ClassReport& report) {
  std::vector<LessonLine> lines;
  for (const LessonRecord& run : report.unregistered) lines.push_back({&run, nullptr, 1});
  return lines;
}

// The lines are taken by value and moved into the row function, so the table owns its list of
// rows; the lessons they point to still belong to the report.
Table lessonTable(const ClassReport& report, std::vector<LessonLine> lines, ShownIn shownIn) {
  std::vector<const LessonColumn*> shown;
  Table table;
  for (const LessonColumn& column : lessonColumns) {
    if (!(column.shownIn & shownIn)) continue;
    shown.push_back(&column);
    table.columns.push_back(column.column);
  }
  // Read before the lines are moved away in the next statement; afterwards their size could no
  // longer be relied on.
  table.rowCount = lines.size();
  table.row = [&report, lines = std::move(lines), shown = std::move(shown)](std::size_t row, Cells& cells) {
    // The caller's vector is resized and its texts overwritten, so one vector can serve for row
    // after row.
    cells.resize(shown.size());
    for (std::size_t c = 0; c < shown.size(); ++c) cells[c] = shown[c]->cell(report, lines[row]);
  };
  return table;
}

// The row function holds a reference to the section as well as to the report, so do not pass a
// temporary for either.
Table itemTable(const ClassReport& report, const Section& section) {
  return {itemColumnsOf(report), section.items.size(),
          [&report, &section](std::size_t row, Cells& cells) { itemCells(report, section.items[row], cells); }};
}

Table everyItemTable(const ClassReport& report) {
  // The items of all sections are laid out in one list, so that a row number leads straight to its
  // item. With sections of 3 and 2 items, row 3 is the first item of the second section.
  std::vector<std::pair<const Section*, const ItemRow*>> rows;
  for (const Section& section : report.sections) {
    for (const ItemRow& item : section.items) rows.emplace_back(&section, &item);
  }
  std::vector<Column> columns = {{"Section", "Section", false}};
  const std::vector<Column> itemColumns = itemColumnsOf(report);
  columns.insert(columns.end(), itemColumns.begin(), itemColumns.end());
  // Taken first, because the list is moved into the row function below.
  const std::size_t count = rows.size();
  return {columns, count, [&report, rows = std::move(rows)](std::size_t row, Cells& cells) {
            itemCells(report, *rows[row].second, cells);
            // itemCells replaces the whole row, so the section can only go in afterwards. It
            // pushes the other cells one place to the right, which means that the positions in
            // ItemCell do not hold for this table.
            cells.insert(cells.begin(), rows[row].first->classSection);
          }};
}

// To be called only when the report has a class list matched to it, since the match is used
// without a test.
Table unmatchedTable(const ClassReport& report) {
  const std::vector<UnmatchedStudent>& unmatched = report.classList->unmatched;
  return {{{"Section", "Section", false},
           {"Name", "Name", false},
           {"Date", "Date", false},
           {"File", "File", false},
           {"Why", "Why", false}},
          unmatched.size(),
          [&report, &unmatched](std::size_t row, Cells& cells) {
            // The match names a student by position in report.students, so that vector must keep
            // its order once the matching is done.
            const LessonRecord& lesson = report.latestLesson(report.students[unmatched[row].student]);
            cells = {lesson.classSection, lesson.loginName, isoDateText(lesson.date), report.fileInFolder(lesson),
                     unmatched[row].reason};
          }};
}

// `accounts` has one entry per student, matched or not, and `unmatched` lists some of those same
// students, so the difference cannot fall below zero. With 30 and 4 it is 26; a single match reads
// "that one".
std::string classListText(const ClassListMatch& match) {
  const std::size_t students = match.accounts.size();
  const std::size_t matched = students - match.unmatched.size();
  return "The class list " + match.source + ": " + counted(match.rows, "row", "rows") + ", " + number(matched) +
         " of " + counted(students, "student", "students") + " matched; the gradebook names " +
         (matched == 1 ? "that one" : "those " + number(matched)) + ".";
}

std::vector<PracticeLine> sentencesToPractise(const LessonRecord& lesson) {
  std::vector<PracticeLine> lines;
  // Two rounds over the items: first those missed again in the review, then those missed only
  // once. With items 2, 5 and 9 missed and 5 missed again, the order is 5, 2, 9.
  for (const bool again : {true, false}) {
    for (int item = 1; item <= frame::itemSlots; ++item) {
      const auto slot = static_cast<std::size_t>(item);
      // An item must be marked as missed to be listed in either round; a mark for missed again
      // alone does not suffice.
      if (lesson.missed.test(slot) && lesson.missedAgain.test(slot) == again) lines.push_back({item, again});
    }
  }
  return lines;
}

// The labels are literals, so views of them stay valid; the values are made here and owned by the
// pairs.
std::vector<std::pair<std::string_view, std::string>> summaryLines(const ReportSummary& summary) {
  return {{"Students", number(summary.students)},
          {"Lessons, each counted once", number(summary.lessons)},
          {"Result files read", number(summary.resultFiles)},
          {"Copies of a lesson already counted", number(summary.copies)},
          {"Runs stopped before anyone registered", number(summary.unregistered)},
          {"Latest lessons finished", number(summary.finished)},
          {"Latest lessons with the first pass done, the end of the review unknown", number(summary.reviewUnknown)},
          {"Latest lessons stopped in the first pass", number(summary.stoppedEarly)},
          {"Average score of the latest lessons", averageText(summary.averageScore)}};
}

std::string sectionTitle(const Section& section) { return "Section " + section.classSection; }

std::string_view studentsTitle(StudentOrder order) {
  return order == StudentOrder::byNeed ? "Students, most in need of help first" : "Students";
}

// Ends with a colon when there are folders, for the list that the caller puts after it, and with a
// full stop when there are none.
std::string madeFromText(const ClassReport& report, std::string_view madeAt) {
  return "Made " + std::string(madeAt) + " from " + counted(report.folders.size(), "folder", "folders") +
         (report.folders.empty() ? "." : ":");
}

// Zero takes the plural, as in "0 students".
std::string counted(std::size_t count, std::string_view one, std::string_view many) {
  return number(count) + ' ' + std::string(count == 1 ? one : many);
}

}  // namespace report
