#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/class_report.h"

namespace report {

// A table as every output shows it: column titles, then rows whose cells are
// made one row at a time, so that a table of any length costs one row of memory.
struct Table {
  struct Column {
    std::string_view title;
    std::string_view shortTitle;  // for the terminal's narrow columns
    bool number;                  // right-aligned
  };
  using Cells = std::vector<std::string>;
  std::vector<Column> columns;
  std::size_t rowCount = 0;
  std::function<void(std::size_t row, Cells& cells)> row;
};

// Where a column of a lesson table is shown.
enum ShownIn : unsigned {
  studentsText = 1u << 0,  // a section's students, on the terminal
  studentsPage = 1u << 1,  // ... and on the page, where each lesson of a student adds its figures to one row
  studentsCsv = 1u << 2,
  lessonsCsv = 1u << 3,
  progress = 1u << 4,  // one student's lessons, on the terminal
  unregisteredRuns = 1u << 5,
};

// One row of a lesson table: a lesson, with the student's lesson before it.
struct LessonLine {
  const LessonRecord* lesson;
  const LessonRecord* previous;  // null for a student's first lesson
  std::size_t lessonCount;       // the student's lessons
};

std::vector<LessonLine> studentLines(const ClassReport& report, const Section& section, StudentOrder order);
std::vector<LessonLine> everyStudentLines(const ClassReport& report);
std::vector<LessonLine> progressLines(const ClassReport& report, const Student& student);
std::vector<LessonLine> everyLessonLines(const ClassReport& report);
std::vector<LessonLine> unregisteredLines(const ClassReport& report);

Table lessonTable(const ClassReport& report, std::vector<LessonLine> lines, ShownIn shownIn);
// Where the cells of a lesson stand in the page's table of students.
enum StudentPageCell : std::size_t { pageDate, pageReached, pageScore, pageChange, pageRight, pageMissed, pageAgain };
Table itemTable(const ClassReport& report, const Section& section);
// itemSet only when the lessons played more than the built-in table.
enum ItemCell : std::size_t { itemNumber, itemMissed, itemAgain, itemPlayed, itemSentence, itemSet };
Table everyItemTable(const ClassReport& report);
// The students the class list gave no account, their latest lesson and why.
Table unmatchedTable(const ClassReport& report);

// What the words of the column Reached and the short column titles stand for,
// a sentence each.
inline constexpr std::string_view studentLegend[] = {
    "Reached: \"item 12\": stopped at item 12 in the first pass;",
    "\"first pass done\": the first pass was done, and whether the review ran to its end the result file cannot tell;",
    "\"finished\": the review was done too.",
    "Change: against the student's lesson before.",
    "Right: right first time.",
    "Missed: missed in the first pass.",
    "Again: missed again in the review.",
};

// A sentence to practise: the item and its completed sentence, missed again or only missed.
struct PracticeLine {
  int item;
  bool missedAgain;
};
std::vector<PracticeLine> sentencesToPractise(const LessonRecord& lesson);

std::vector<std::pair<std::string_view, std::string>> summaryLines(const ReportSummary& summary);

// Headings every output uses.
inline constexpr std::string_view reportTitle = "Velmora class report";
std::string sectionTitle(const Section& section);
std::string_view studentsTitle(StudentOrder order);
inline constexpr std::string_view practiseTitle = "Sentences to practise";
inline constexpr std::string_view progressTitle = "Progress";
inline constexpr std::string_view itemsTitle = "Sentences the section missed";
inline constexpr std::string_view summaryTitle = "Summary";
inline constexpr std::string_view unregisteredTitle = "Runs stopped before anyone registered";
inline constexpr std::string_view skippedTitle = "Skipped files";
inline constexpr std::string_view unmatchedTitle = "Not matched to the class list";
inline constexpr std::string_view everyoneMatched = "Every student is matched.";
// "The class list CLASS.csv: 28 rows, 26 of 30 students matched; the gradebook names those 26."
std::string classListText(const ClassListMatch& match);
inline constexpr std::string_view noProgress = "No student has more than one lesson in these folders.";
inline constexpr std::string_view noItemMissed = "No item was missed.";
inline constexpr std::string_view noLessons = "No result files were read.";
inline constexpr std::string_view nothingSkipped = "None.";
// "Made ... from N folders" and the folders, one a line.
std::string madeFromText(const ClassReport& report, std::string_view madeAt);
// "1 student", "2 students".
std::string counted(std::size_t count, std::string_view one, std::string_view many);

}  // namespace report
