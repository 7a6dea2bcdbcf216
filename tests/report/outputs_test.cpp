/*
 * Checks the class report in its three written forms, plain text, CSV and HTML, against known
 * lessons. Most tests build a report in memory from fixtures, render it, cut the output back into
 * lines, records or table cells with the helpers here, and compare those with literal
 * expectations. The CSV checks go through a small reader, so they test what a spreadsheet would
 * get and not only the bytes. The last test instead writes result files and an index of item sets
 * to a temporary folder and reads the class from there. Tests share constants and helpers but no
 * changing state, so they may run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "exercise/item_set_reader.h"
#include "frame/set_index.h"
#include "report/csv_report.h"
#include "report/html_report.h"
#include "report/report_tables.h"
#include "report/result_folders.h"
#include "report/text_report.h"
#include "report_fixtures.h"

namespace {

using namespace report_test;

// The time is a fixed text and not the clock's, so the heading "Made 2026-01-05 08:00" can be
// compared word for word.
const report::RenderOptions byName{report::StudentOrder::byName, "2026-01-05 08:00"};
const report::RenderOptions byNeed{report::StudentOrder::byNeed, "2026-01-05 08:00"};

// Builds the report anew at each call, so no test sees what another did with its copy.
report::ClassReport classReport() { return reportOf(classFiles()); }

std::vector<std::string> lines(const std::string& text) {
  // getline drops the line end, so a text that ends in a newline gives no extra empty line, while
  // empty lines inside the text are kept. The tests rely on that when they count lines by index.
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// The lines from `title` up to the next empty line, or to `until`.
std::vector<std::string> part(const std::string& text, const std::string& title, const std::string& until = "") {
  const auto all = lines(text);
  // Looks for a whole line equal to the title, not for a piece of one. A missing title is reported
  // and leaves `from` at the end, so the result is empty.
  auto from = std::find(all.begin(), all.end(), title);
  EXPECT_NE(from, all.end()) << title;
  // The search for `until` starts at the title itself and the line found is left out. The strings
  // are copied into the result, which therefore outlives the local `all`.
  return {from, std::find(from, all.end(), until)};
}

TEST(TextReport, aPartPerSectionWithTheSentencesToPractiseAndTheProgress) {
  const std::string text = report::textReport(classReport(), byName);
  EXPECT_TRUE(text.starts_with("Velmora class report\nMade 2026-01-05 08:00 from 2 folders:\n  1/  s\n  2/  t\n\nReached: "))
      << text;
  // The figures hang together: items 7 and 30 missed once and 12 missed again make 3 missed, and
  // 50 right first time plus 3 is the 53 items of the built-in table. An item missed again counts
  // under Missed too. The first row of Progress has blank changes, as no lesson comes before it;
  // the second has 0, which means compared and equal.
  const std::vector<std::string> kavlom = {
      "Section OPC",
      "===========",
      "",
      "Students",
      "--------",
      "Name    Lessons  Date        Reached          Score  Change  Right  Missed  Again  File",
      "KAVLOM        2  1996-03-15  first pass done     24       0     50       3      1  1/CKAVLOM.GN1",
      "",
      "Sentences to practise",
      "---------------------",
      "KAVLOM, lesson of 1996-03-15:",
      "  missed again   12  THIS QUESTION'S LIKE THE ONE BEFORE IT.",
      "  missed          7  IT'S NOT WINDY, IS IT?",
      "  missed         30  I'D LIKE TO SEE SOME NEW PLACES.",
      "",
      "Progress",
      "--------",
      "KAVLOM",
      "  Date        Time      Reached          Score  Change  Missed  Change  Again  Change",
      "  1996-01-02  09:00:00  first pass done     24               3              1",
      "  1996-03-15  10:42:07  first pass done     24       0       3       0      1       0",
      "",
      "Sentences the section missed",
      "----------------------------",
      "Item  Missed  Again  Played  Sentence",
      "  12       1      1       1  THIS QUESTION'S LIKE THE ONE BEFORE IT.",
      "   7       1      0       1  IT'S NOT WINDY, IS IT?",
      "  30       1      0       1  I'D LIKE TO SEE SOME NEW PLACES.",
      "",
  };
  // `until` is "Summary" because the section itself holds empty lines, at which the default would
  // stop. The empty line before the Summary title is still part of the result, hence the last
  // entry of the expected lines.
  EXPECT_EQ(part(text, "Section OPC", "Summary"), kavlom);
  // Index 6 is the first student: section title, rule, empty line, "Students", rule and column
  // heads take 0 to 5. JO ANN stopped at item 12, so 11 items were played, 10 right and 1 missed.
  // With a single lesson the Change column stays blank.
  EXPECT_EQ(part(text, "Section OPB", "Progress")[6],
            "JO ANN        1  1996-03-15  item 12     14             10       1      0  1/BJO ANN.GN1");
  // Index 14 also shows that ABCD, who missed nothing and comes first by name, takes no line among
  // the sentences to practise: 11 names ZEDKOWSK, and 12, 13 and 14 are the items missed again, 7,
  // 12 and 33.
  EXPECT_EQ(part(text, "Section OPA", "Progress")[14], "  missed again   33  WE ARE GOING TO GO");

  // The average is of latest lessons, one a student: 90, -4, 14 and 24 make 124, and 124 / 4 is
  // 31.0. KAVLOM's earlier lesson counts among the 5 lessons but not here. The 6 files read are
  // those 5 and the run nobody registered for; the refused file is listed apart. The three kinds
  // of latest lesson, 2, 1 and 1, add up to the 4 students.
  const std::vector<std::string> tail = {
      "Summary",
      "-------",
      "Students: 4",
      "Lessons, each counted once: 5",
      "Result files read: 6",
      "Copies of a lesson already counted: 0",
      "Runs stopped before anyone registered: 1",
      "Latest lessons finished: 2",
      "Latest lessons with the first pass done, the end of the review unknown: 1",
      "Latest lessons stopped in the first pass: 1",
      "Average score of the latest lessons: 31.0",
      "",
      "Runs stopped before anyone registered",
      "-------------------------------------",
      "Name  Date        Time      Stopped  File",
      "      1996-03-15  10:42:07        0  1/.GN1",
      "",
      "Skipped files",
      "-------------",
      "1/BAD.GN1: not a result file: line 1 does not start with the scores folder M:\\USER_PRG\\SCORES\\",
  };
  // No line reads "never", so this takes everything from the Summary title to the end of the text
  // and would show an unexpected extra part as well.
  EXPECT_EQ(part(text, "Summary", "never"), tail);
  // Blank cells at the end of a row, such as a missing Change, must not leave padding behind. The
  // brackets in the message make a trailing space visible.
  for (const std::string& line : lines(text)) EXPECT_FALSE(line.ends_with(' ')) << "[" << line << "]";
}

TEST(TextReport, studentsMostInNeedFirst) {
  // Section OPA suits this test because need and name give opposite orders: ABCD scored 90 with
  // nothing missed, ZEDKOWSK -4 with four items missed. A report that ignored the option would put
  // ABCD at index 6.
  const std::string text = report::textReport(classReport(), byNeed);
  const auto opa = part(text, "Section OPA", "Sentences to practise");
  EXPECT_EQ(opa[3], "Students, most in need of help first");
  EXPECT_TRUE(opa[6].starts_with("ZEDKOWSK")) << opa[6];
  EXPECT_TRUE(opa[7].starts_with("ABCD")) << opa[7];
}

TEST(TextReport, emptyClassAndWideCharacters) {
  // With no lessons the average is "-", as there is nothing to divide by, and the parts of the
  // summary still appear with "None." or zeros. The whole text is compared, so any change of
  // wording shows here.
  std::string text = report::textReport(reportOf({}), byName);
  EXPECT_EQ(text,
            "Velmora class report\nMade 2026-01-05 08:00 from 0 folders.\n\nNo result files were read.\n"
            "\nSummary\n-------\nStudents: 0\nLessons, each counted once: 0\nResult files read: 0\n"
            "Copies of a lesson already counted: 0\nRuns stopped before anyone registered: 0\n"
            "Latest lessons finished: 0\nLatest lessons with the first pass done, the end of the review unknown: 0\n"
            "Latest lessons stopped in the first pass: 0\nAverage score of the latest lessons: -\n"
            "\nRuns stopped before anyone registered\n-------------------------------------\nNone.\n"
            "\nSkipped files\n-------------\nNone.\n");

  // A name in code page 437 takes as many columns as it has letters.
  frame::LessonState state = lessonState(finishedLesson);
  // Byte 0x82 is the letter é in code page 437. It is one byte in the result file but two in the
  // UTF-8 report, so padding by bytes would push the rest of the row five columns to the left.
  // Both names below must fill 14 columns before the count of lessons: 6 letters and 8 spaces, or
  // 5 letters and 9 spaces.
  state.players[1].loginName = "\x82\x82\x82\x82\x82";
  text = report::textReport(
      reportOf({{"a/X.GN1", report::parseResultFile(resultFileBytes(state))}, foundFile("b/Y.GN1", finishedLesson)}),
      byName);
  EXPECT_NE(text.find("\nKAVLOM        1  1996-03-15"), std::string::npos) << text;
  EXPECT_NE(text.find("\n\u00E9\u00E9\u00E9\u00E9\u00E9         1  1996-03-15"), std::string::npos) << text;
}

// A reader of RFC 4180 records, as a spreadsheet reads them, after the byte-order mark.
std::vector<std::vector<std::string>> parseCsv(const std::string& text, char separator = ',') {
  // The mark is what tells a spreadsheet that the file is UTF-8. It is checked here, so each table
  // read through this function is checked for it.
  EXPECT_TRUE(text.starts_with("\xEF\xBB\xBF")) << "no byte-order mark";
  // Starts with one record of one empty field, so there is a last field to append to from the
  // first character on.
  std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0; i < text.size(); ++i) {
    const char c = text[i];
    // Taken again for each character, because adding a field or a record below can move the
    // strings and leave an older reference dangling.
    std::string& field = records.back().back();
    if (quoted) {
      // Inside quotes a doubled quote stands for one and a single quote ends the quoted part: "SAY
      // ""HI""" reads as SAY "HI". Separators and line ends fall through to the last branch and
      // are kept as text, which is how a field can hold a CR LF.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += text[++i];
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      // A quote may open a field only at its start. One further in would mean that the writer left
      // a text with quotes unquoted.
      EXPECT_TRUE(field.empty()) << "quote inside an unquoted field at " << i;
      quoted = true;
    } else if (c == separator) {
      records.back().emplace_back();
    } else if (c == '\r') {
      // If CR is the last character, text[i + 1] is the terminating null that std::string
      // guarantees, so the check fails without reading past the string.
      EXPECT_EQ(text[i + 1], '\n') << "CR without LF at " << i;
      // The 1 is the number of fields: the new record starts with one empty field, not with the
      // text "1". The step after it passes over the LF, which would otherwise be reported as a
      // bare one.
      records.emplace_back(1);
      ++i;
    } else {
      // Outside quotes a line feed is accepted only as the second half of CR LF.
      EXPECT_NE(c, '\n') << "LF without CR at " << i;
      field += c;
    }
  }
  EXPECT_FALSE(quoted);
  // Each CR LF opens a new record, so a table that ends properly leaves one untouched record,
  // which is dropped. Text after the last CR LF would show up here as a row without its line end.
  EXPECT_EQ(records.back(), std::vector<std::string>(1)) << "the last record ends with CR LF";
  records.pop_back();
  return records;
}

using Record = std::vector<std::string>;

// Every file is one table: a header, then rows of as many fields.
std::vector<Record> csvRecords(const report::ClassReport& report, report::CsvTable table,
                               report::CsvFormat format = {}) {
  // Reads with the same separator the table was written with. Fields containing it must therefore
  // have been quoted, or the count of fields below would no longer match.
  const auto records = parseCsv(report::csvTable(report, table, format), format.separator);
  EXPECT_FALSE(records.empty());
  // Equal lengths are what lets byTitle pair each cell with its heading by position.
  for (const Record& record : records) EXPECT_EQ(record.size(), records.front().size()) << testing::PrintToString(record);
  return records;
}

// The cells of a record by their column title.
std::map<std::string, std::string> byTitle(const std::vector<Record>& records, std::size_t row) {
  // Callers look cells up with operator[], which gives an empty text for a title that is not
  // there. A title must be spelled just as in the header, above all where an empty cell is
  // expected.
  std::map<std::string, std::string> cells;
  for (std::size_t c = 0; c < records[0].size(); ++c) {
    // Two columns of the same title would lose one of the cells, and an import that maps columns
    // by title could not tell them apart.
    EXPECT_TRUE(cells.emplace(records[0][c], records[row][c]).second) << "two columns " << records[0][c];
  }
  return cells;
}

TEST(CsvReport, oneTablePerFileReadBackAsWritten) {
  const auto report = classReport();
  const auto students = csvRecords(report, report::CsvTable::students);
  // The whole header is compared, so adding, renaming or moving a column has to be a deliberate
  // change here too.
  EXPECT_EQ(students[0], (Record{"Section", "Name", "Lessons", "Date", "ISO date", "Time", "Stopped at", "Reached",
                                 "Score", "Score change", "Right first time", "Missed", "Missed change",
                                 "Missed again", "Missed again change", "Items missed", "Items missed again", "File",
                                 "Set"}));
  // ASSERT and not EXPECT, since the rows are taken by index below: the header and four students,
  // ordered by section and then by name.
  ASSERT_EQ(students.size(), 5u);
  // "Stopped at" is 54, one past the last of the 53 items, which is why "Reached" says that the
  // first pass is done. The date stands both as the result file writes it and in ISO form.
  EXPECT_EQ(students[4], (Record{"OPC", "KAVLOM", "2", "03-15-1996", "1996-03-15", "10:42:07", "54",
                                 "first pass done", "24", "0", "50", "3", "0", "1", "0",
                                 "7 12 30", "12", "s/CKAVLOM.GN1", "the built-in items"}));
  EXPECT_EQ(byTitle(students, 2)["Name"], "ZEDKOWSK");
  // Empty and not "0", because there is no earlier lesson to compare with. KAVLOM's "0" above
  // means two equal scores.
  EXPECT_EQ(byTitle(students, 2)["Score change"], "");
  EXPECT_EQ(byTitle(students, 2)["Reached"], "finished");
  EXPECT_EQ(byTitle(students, 3)["Reached"], "item 12");
  EXPECT_EQ(byTitle(students, 3)["Stopped at"], "12");

  const auto lessons = csvRecords(report, report::CsvTable::lessons);
  ASSERT_EQ(lessons.size(), 6u);  // a row per lesson
  // Rows 4 and 5 are KAVLOM's two lessons in date order, the earlier one from folder t. The change
  // of score is therefore found on row 5.
  EXPECT_EQ(byTitle(lessons, 4)["ISO date"], "1996-01-02");
  EXPECT_EQ(byTitle(lessons, 4)["File"], "t/CKAVLOM.GN1");
  EXPECT_EQ(byTitle(lessons, 5)["Score change"], "0");
  // Items missed again are listed here as well, merged in number order: 30 missed once and 7, 12
  // and 33 missed again give "7 12 30 33".
  EXPECT_EQ(byTitle(lessons, 2)["Items missed"], "7 12 30 33");
  EXPECT_EQ(byTitle(lessons, 2)["Items missed again"], "7 12 33");
  // Counts the lesson's own file, so a lesson found once has 1, while the summary counts only
  // further copies and says 0.
  EXPECT_EQ(byTitle(lessons, 2)["Copies"], "1");

  const auto items = csvRecords(report, report::CsvTable::items);
  EXPECT_EQ(items[0], (Record{"Section", "Item", "Missed", "Missed again", "Played", "Sentence"}));
  // The header and a row for each item a section missed: four in OPA, one in OPB and three in OPC.
  // Row 6 is thus the first of OPC, item 12, which leads items 7 and 30 because it was missed
  // again.
  ASSERT_EQ(items.size(), 9u);
  EXPECT_EQ(items[6], (Record{"OPC", "12", "1", "1", "1", "THIS QUESTION'S LIKE THE ONE BEFORE IT."}));

  const auto skipped = csvRecords(report, report::CsvTable::skipped);
  // Two kinds of file share this table. A run without a student was readable and keeps its date
  // and time; a file that is no result file has neither, but still gets the empty cells so that
  // its row is as long as the header.
  EXPECT_EQ(skipped, (std::vector<Record>{
                         {"File", "Reason", "Date", "ISO date", "Time"},
                         {"s/.GN1", "run stopped before anyone registered", "03-15-1996", "1996-03-15", "10:42:07"},
                         {"s/BAD.GN1", "not a result file: line 1 does not start with the scores folder M:\\USER_PRG\\SCORES\\", "", "", ""},
                     }));

  // An empty class still gives each file its header.
  for (const report::CsvFile& file : report::csvFiles) EXPECT_EQ(csvRecords(reportOf({}), file.table).size(), 1u);
}

TEST(CsvReport, awkwardTextsSurviveTheRoundTrip) {
  struct Case {
    const char* text;
    // Tells csvField that the text is a figure from the report. The same leading minus is left
    // alone in the number -4 but gets an apostrophe in the text -AB.
    bool number;
    const char* readBack;
  };
  const Case cases[] = {
      {"JO ANN", false, "JO ANN"},
      {"A,B", false, "A,B"},
      {"SAY \"HI\"", false, "SAY \"HI\""},
      {"TWO\r\nLINES", false, "TWO\r\nLINES"},
      {" 45 LEADS", false, " 45 LEADS"},
      // Texts a spreadsheet would run as formulas stay texts.
      {"=1+1", false, "'=1+1"},
      {"@SUM(A1)", false, "'@SUM(A1)"},
      {"+AB", false, "'+AB"},
      {"-AB", false, "'-AB"},
      {"-4", true, "-4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Puts the field into a smallest complete table: byte-order mark, a second field "x" and CR
    // LF. If the quoting went wrong, the "x" would run into the first field or the record would
    // split in two.
    const auto records = parseCsv("\xEF\xBB\xBF" + report::csvField(c.text, c.number) + ",x\r\n");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (std::vector<std::string>{c.readBack, "x"}));
  }
  // A login name typed as a formula reaches the spreadsheet as text.
  const auto report = reportOf({foundFile("s/A=1+1.GN1", {"=1+1", "OPA", 2, 54, {}, {}})});
  // The same rule seen through a whole report, so the name must pass through csvField on its way
  // into the table.
  EXPECT_EQ(byTitle(csvRecords(report, report::CsvTable::students), 1)["Name"], "'=1+1");
}

// One row a student, of the latest lesson, that a grade import maps by its titles.
TEST(CsvReport, theGradebookGivesEachStudentsLatestScoreOutOfTheMostALessonCanScore) {
  struct Case {
    Lesson lesson;
    const char* percentage;
    const char* firstPassCompleted;
  };
  // Percentages are of 106 points: 24 / 106 is 22.64 and gives 22.6, -4 / 106 is -3.77 and gives
  // -3.8. Negative scores stay negative and are not raised to 0. The first pass counts as
  // completed at 54, one past the last item; stopping at 12 or at 0 gives "no".
  const Case cases[] = {
      {{"KAVLOM", "OPC", 24, 54, {7, 30}, {12}}, "22.6", "yes"},
      {{"ZEDKOWSK", "OPA", -4, 54, {30}, {7, 12, 33}}, "-3.8", "yes"},
      {{"ABCD", "OPA", 106, 54, {}, {}}, "100.0", "yes"},
      {{"JO ANN", "OPB", 14, 12, {7}, {}}, "13.2", "no"},
      {{"NIL", "OPD", 0, 0, {}, {}}, "0.0", "no"},
      {{"LOW", "OPD", -1, 54, {2}, {}}, "-0.9", "yes"},
      {{"HALF", "OPE", 53, 54, {1}, {}}, "50.0", "yes"},
      {{"MOST", "OPF", -106, 54, {}, {}}, "-100.0", "yes"},
  };
  std::vector<FoundFile> files;
  for (const Case& c : cases) files.push_back(foundFile(std::string("s/") + c.lesson.loginName + ".GN1", c.lesson));
  // An earlier lesson of one student: the gradebook takes the latest.
  files.push_back(foundFile("t/CKAVLOM.GN1", {"KAVLOM", "OPC", 90, 54, {}, {}}, "01-02-1996"));
  const auto report = reportOf(files);
  EXPECT_EQ(report.sets.at(0).possibleScore(), 106) << "2 for each of the 53 items right first time";

  const auto records = csvRecords(report, report::CsvTable::gradebook);
  EXPECT_EQ(records[0], (Record{"Username", "Section", "Score", "Points possible", "Percentage", "Date",
                                "First pass completed"}));
  ASSERT_EQ(records.size(), std::size(cases) + 1) << "a row a student";
  for (std::size_t row = 1; row < records.size(); ++row) {
    auto cells = byTitle(records, row);
    // Rows follow the report's order and not that of the cases, so the case is found by name. The
    // ASSERT after it stops the test before the end iterator is dereferenced.
    const auto c = std::find_if(std::begin(cases), std::end(cases),
                                [&](const Case& k) { return cells["Username"] == k.lesson.loginName; });
    ASSERT_NE(c, std::end(cases)) << cells["Username"];
    SCOPED_TRACE(c->lesson.loginName);
    EXPECT_EQ(cells["Section"], c->lesson.classSection);
    EXPECT_EQ(cells["Score"], std::to_string(c->lesson.score));
    EXPECT_EQ(cells["Points possible"], "106");
    EXPECT_EQ(cells["Percentage"], c->percentage);
    EXPECT_EQ(cells["Date"], "1996-03-15");
    EXPECT_EQ(cells["First pass completed"], c->firstPassCompleted);
  }
  // Each percentage as a spreadsheet computes it from the score, to a tenth.
  for (int score = -106; score <= 106; ++score) {
    char expected[16];
    // Rounds to tenths first and only then prints, so printf has nothing left to round: for -4,
    // -37.7 becomes -38 and then -3.8. std::round takes halves away from zero, alike for both
    // signs.
    std::snprintf(expected, sizeof expected, "%.1f", std::round(score * 1000.0 / 106) / 10);
    EXPECT_EQ(report::percentText(score, 106, '.'), expected) << score;
  }
  EXPECT_EQ(report::percentText(-4, 106, ','), "-3,8");
}

// With semicolons between the fields, every table reads back as with commas,
// its decimal points turned decimal commas.
TEST(CsvReport, semicolonTablesReadBackTheSame) {
  std::vector<FoundFile> files = classFiles();
  // The name holds both separators, so it needs quotes in the comma table as well as in the
  // semicolon table and must read back the same from both.
  files.push_back(foundFile("s/BSEMI;CO.GN1", {"SEMI;CO,", "OPB", 31, 54, {3}, {}}));
  const auto report = reportOf(files);
  const report::CsvFormat semicolon{';'};
  // The decimal mark follows from the separator, so a caller sets only the one.
  EXPECT_EQ(semicolon.decimalMark(), ',');
  for (const report::CsvFile& file : report::csvFiles) {
    SCOPED_TRACE(file.fileName);
    auto expected = csvRecords(report, file.table);
    for (Record& record : expected) {
      for (std::string& cell : record) {
        // regex_match has to cover the whole cell, so only figures such as -3.8 change. Full stops
        // in sentences and file names stay as they are.
        if (std::regex_match(cell, std::regex("-?[0-9]+\\.[0-9]"))) cell[cell.find('.')] = ',';
      }
    }
    EXPECT_EQ(csvRecords(report, file.table, semicolon), expected);
  }
  const std::string gradebook = report::csvTable(report, report::CsvTable::gradebook, semicolon);
  // Looks at the raw text, because the reader has already removed the quotes and could not show
  // how the row was written. The line ends on both sides make it a whole row.
  EXPECT_NE(gradebook.find("\r\nZEDKOWSK;OPA;-4;106;-3,8;1996-03-15;yes\r\n"), std::string::npos) << gradebook;
  EXPECT_NE(gradebook.find("\r\n\"SEMI;CO,\";OPB;"), std::string::npos) << "a name with the separator is quoted";
  const std::string students = report::csvTable(report, report::CsvTable::students, semicolon);
  // The escape \xBF ends before the S only because S is no hexadecimal digit. A heading that began
  // with A to F would need the literal split in two.
  EXPECT_TRUE(students.starts_with("\xEF\xBB\xBFSection;Name;Lessons;")) << students.substr(0, 40);
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Goes on one character after each match, so overlapping matches would count too.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The element from `start` to its end tag.
std::string elementFrom(const std::string& html, const std::string& start, const std::string& endTag) {
  const auto at = html.find(start);
  EXPECT_NE(at, std::string::npos) << start;
  if (at == std::string::npos) return {};
  // Keeps the start tag, leaves out the end tag and stops at the first end tag it meets. It
  // therefore suits only elements that hold no other element of the same name. Without an end tag
  // the rest of the page is returned.
  return html.substr(at, html.find(endTag, at) - at);
}

// The rows of a table, each as its cells' texts with the tags inside them left out.
std::vector<std::vector<std::string>> htmlRows(const std::string& table) {
  std::vector<std::vector<std::string>> rows;
  // The dot does not match a line end, so a table row has to stand on one line to be found. The
  // question marks stop each match at the nearest end tag; without them one match could swallow
  // several rows.
  const std::regex row("<tr[^>]*>(.*?)</tr>"), cell("<t[hd][^>]*>(.*?)</t[hd]>"), tag("<[^>]*>");
  for (std::sregex_iterator r(table.begin(), table.end(), row), end; r != end; ++r) {
    // A named copy, because the inner iterator keeps pointing into the string it was given and a
    // temporary would be gone after the first step. Tags are removed but entities stay, so an
    // apostrophe reads as &#39; in the cells.
    const std::string cells = (*r)[1];
    rows.emplace_back();
    for (std::sregex_iterator c(cells.begin(), cells.end(), cell); c != end; ++c)
      rows.back().push_back(std::regex_replace((*c)[1].str(), tag, ""));
  }
  return rows;
}

TEST(HtmlReport, aPagePerSectionWithTablesAndChart) {
  const std::string html = report::htmlReport(classReport(), byName);
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
  EXPECT_TRUE(html.ends_with("</html>\n"));
  // The page has to work as a single file without a network, so it may hold no script and nothing
  // that is fetched from elsewhere.
  for (const char* outside : {"<script", "http:", "https:", "src=", "url(", "@import", "<link", "<iframe"})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;
  EXPECT_FALSE(std::regex_search(html, std::regex("<[^>]*\\son[a-z]+=", std::regex::icase))) << "no event handlers";
  EXPECT_NE(html.find("<p>Made 2026-01-05 08:00 from 2 folders:</p>\n<p class=\"folders\">1/\u2002s<br>2/\u2002t</p>"),
            std::string::npos);
  EXPECT_EQ(occurrences(html, "<section class=\"page\""), 4u);  // three sections and the summary

  // A row a student: each lesson's figures side by side, the latest last, and the items to practise.
  const std::string opc = elementFrom(html, "<section class=\"page\" id=\"section-OPC\">", "</section>");
  const auto students = htmlRows(elementFrom(opc, "<table class=\"students\">", "</table>"));
  ASSERT_EQ(students.size(), 2u);
  // A cell holds several lessons' figures, set apart by spaces once the tags are gone, such as "24
  // 24" for the scores. The Progress cell reads as empty because its chart consists of tags
  // without text. In the last column the items before the dot were missed again and those after it
  // once.
  EXPECT_EQ(students[0], (std::vector<std::string>{"Name", "Lessons", "Reached", "Score", "Change", "Progress", "Right",
                                                   "Missed", "Again", "Items missed again \u00B7 once"}));
  EXPECT_EQ(students[1], (std::vector<std::string>{"KAVLOM", "01-02 1996-03-15", "first pass done", "24 24", "0", "", "50", "3 3",
                                                   "1 1", "12 \u00B7 7 30"}));
  EXPECT_NE(opc.find("<span class=\"date earlier\">01-02</span> <span class=\"date\">1996-03-15</span>"),
            std::string::npos);
  EXPECT_NE(opc.find("<td class=\"items\"><span class=\"again\">12</span> \u00B7 7 30</td>"), std::string::npos);
  EXPECT_NE(opc.find("<svg class=\"line\""), std::string::npos) << "a line for a student with two lessons";
  for (const char* gone : {"<table class=\"practise\">", "<table class=\"progress\">"})
    EXPECT_EQ(html.find(gone), std::string::npos) << "folded into the row of each student: " << gone;

  const std::string opa = elementFrom(html, "<section class=\"page\" id=\"section-OPA\">", "</section>");
  const auto opaStudents = htmlRows(elementFrom(opa, "<table class=\"students\">", "</table>"));
  ASSERT_EQ(opaStudents.size(), 3u);
  EXPECT_EQ(opaStudents[1], (std::vector<std::string>{"ABCD", "1996-03-15", "finished", "90", "", "", "53", "0", "0", ""}));
  EXPECT_EQ(opaStudents[2].back(), "7 12 33 \u00B7 30");
  EXPECT_EQ(opaStudents[2][1], "1996-03-15") << "one lesson, no line";
  // Cuts from the start of the section to the end of its first table, the students'. Nothing was
  // missed again here, so the cell is a plain "7" without the dot.
  EXPECT_EQ(htmlRows(elementFrom(html, "<section class=\"page\" id=\"section-OPB\">", "</table>"))[1].back(), "7");

  // The sentences the section missed, most missed first, down one half and on down the other, each with its bar.
  const std::string items = elementFrom(opa, "<div class=\"items\" id=\"items-OPA\">", "</div>");
  EXPECT_EQ(occurrences(items, "<table>"), 2u);
  const auto itemRows = htmlRows(items);
  // Four items split into two tables of two, each with its own heads: 2 times (1 + 2) rows.
  ASSERT_EQ(itemRows.size(), 6u);
  EXPECT_EQ(itemRows[0], (std::vector<std::string>{"Item", "Missed", "Again", "", "Sentence"}));
  // "1 of 2" is one student who missed the item out of two who played it. The empty cell is the
  // bar, which has no text.
  EXPECT_EQ(itemRows[1], (std::vector<std::string>{"7", "1 of 2", "1", "", "IT&#39;S NOT WINDY, IS IT?"}));
  EXPECT_EQ(itemRows[3], itemRows[0]) << "the second half has its own heads";
  std::vector<std::string> order;
  for (const auto& row : itemRows) order.push_back(row[0]);
  // All four items were missed by one student, so missed again decides: 7, 12 and 33 come before
  // 30, which was put right in the review. That is also why there are four bars for missed but
  // three for again.
  EXPECT_EQ(order, (std::vector<std::string>{"Item", "7", "12", "Item", "33", "30"}));
  EXPECT_EQ(occurrences(items, "<rect class=\"missed\""), 4u);
  EXPECT_EQ(occurrences(items, "<rect class=\"again\""), 3u);
  EXPECT_NE(items.find("<rect class=\"missed\" x=\"0.5\" y=\"0.5\" width=\"32\""), std::string::npos);  // the most missed, full width

  const auto summary = htmlRows(elementFrom(html, "<table id=\"summary-figures\">", "</table>"));
  EXPECT_EQ(summary[2], (std::vector<std::string>{"Result files read", "6"}));
  EXPECT_EQ(htmlRows(elementFrom(html, "<table id=\"unregistered\">", "</table>"))[1],
            (std::vector<std::string>{"", "1996-03-15", "10:42:07", "0", "1/.GN1"}));
  EXPECT_EQ(htmlRows(elementFrom(html, "<table id=\"skipped\">", "</table>")).size(), 2u);
}

// A student's row gives every lesson in date order; an earlier date keeps its year only where it is not the latest's.
TEST(HtmlReport, aStudentsLessonsSideBySide) {
  struct Case {
    std::vector<const char*> dates;
    const char* shown;
  };
  // The latest lesson always shows its full date. 12-18-1995 keeps its year beside a latest lesson
  // of 1996, while 01-08 loses it although the lesson just before it was in another year: the
  // comparison is with the latest, not with the neighbour.
  const Case cases[] = {
      {{"01-02-1996", "03-15-1996"}, "01-02 1996-03-15"},
      {{"12-18-1995", "01-08-1996"}, "1995-12-18 1996-01-08"},
      {{"12-18-1995", "01-08-1996", "02-05-1996"}, "1995-12-18 01-08 1996-02-05"},
      {{"03-15-1996"}, "1996-03-15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    std::vector<FoundFile> files;
    for (std::size_t week = 0; week < c.dates.size(); ++week) {
      Lesson lesson = finishedLesson;
      lesson.score = 10 * static_cast<int>(week + 1);
      // For three weeks this leaves 2, 1 and 0 items missed once. With item 12 missed again in
      // each, the row reads "3 2 1". The week is below the number of dates, so the unsigned
      // subtraction cannot wrap.
      lesson.missed.resize(c.dates.size() - 1 - week);  // one fewer each week, down to 12 missed again alone
      files.push_back(foundFile("w" + std::to_string(week) + "/CKAVLOM.GN1", lesson, c.dates[week]));
    }
    const auto rows = htmlRows(elementFrom(report::htmlReport(reportOf(files), byName), "<table class=\"students\">",
                                           "</table>"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][1], c.shown);
    // Indexed by the number of lessons less one, as each case has as many figures as dates.
    const std::vector<std::string> scores = {"10", "10 20", "10 20 30"};
    const std::vector<std::string> missed = {"1", "2 1", "3 2 1"};
    EXPECT_EQ(rows[1][3], scores[c.dates.size() - 1]);
    EXPECT_EQ(rows[1][7], missed[c.dates.size() - 1]);
  }
}

TEST(HtmlReport, textsAreEscaped) {
  frame::LessonState state = lessonState(finishedLesson);
  // One name with the five characters that mean something in HTML, so each replacement is checked,
  // and so is that the & of one entity is not escaped a second time.
  state.players[1] = {"<B>&\"'", "OPC", 0};
  // A folder and file name can carry markup as well. The empty second file is refused and so
  // brings its name onto the page through the list of skipped files.
  const std::vector<FoundFile> files = {{"s/<i>.GN1", report::parseResultFile(resultFileBytes(state))},
                                        {"s/x&y.GN1", report::parseResultFile("")}};
  const std::string html = report::htmlReport(reportOf(files), byName);
  EXPECT_NE(html.find("<td>&lt;B&gt;&amp;&quot;&#39;</td>"), std::string::npos);
  EXPECT_NE(html.find("<td class=\"file\">x&amp;y.GN1</td>"), std::string::npos) << "the one folder is named above";
  EXPECT_EQ(html.find("<B>"), std::string::npos);
  EXPECT_EQ(html.find("<i>"), std::string::npos);
}

// The words of the page agree with the counts of small classes, and the legend
// explains the column Missed by the section's own most missed item.
TEST(HtmlReport, countsAndLegendReadRightForSmallClasses) {
  struct Case {
    std::vector<FoundFile> files;
    const char* count;
    const char* itemsLegend;
  };
  const Lesson missesSeven{"KAVLOM", "OPC", 100, 54, {7}, {}};
  const Lesson missesSevenAgain{"MARIA", "OPC", 97, 54, {}, {7}};
  // The second case has one student in two lessons and still says "1 of 1": the item counts use
  // the latest lesson only. In the third, MARIA missed item 7 again in the review, which counts as
  // missed in the first pass too, so it is 2 of 2. In the last she missed nothing but still played
  // the item, so it is 1 of 2.
  const Case cases[] = {
      {{foundFile("s/CKAVLOM.GN1", missesSeven)}, "1 student, 1 lesson.",
       "Missed \"1 of 1\": item 7 was played by 1 student and missed by 1 in the first pass."},
      {{foundFile("s/CKAVLOM.GN1", missesSeven), foundFile("t/CKAVLOM.GN1", missesSeven, "01-02-1996")},
       "1 student, 2 lessons.", "Missed \"1 of 1\": item 7 was played by 1 student and missed by 1 in the first pass."},
      {{foundFile("s/CKAVLOM.GN1", missesSeven), foundFile("s/CMARIA.GN1", missesSevenAgain)}, "2 students, 2 lessons.",
       "Missed \"2 of 2\": item 7 was played by 2 students and missed by 2 in the first pass."},
      {{foundFile("s/CKAVLOM.GN1", missesSeven), foundFile("s/CMARIA.GN1", {"MARIA", "OPC", 106, 54, {}, {}})},
       "2 students, 2 lessons.",
       "Missed \"1 of 2\": item 7 was played by 2 students and missed by 1 in the first pass."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const std::string html = report::htmlReport(reportOf(c.files), byName);
    EXPECT_NE(html.find("<p class=\"count\">" + std::string(c.count) + "</p>"), std::string::npos) << html;
    // Searches from the block of items onward, so that another legend earlier on the page is not
    // taken for this one.
    const std::string legend = elementFrom(elementFrom(html, "<div class=\"items\"", "</section>"),
                                           "<p class=\"legend\">", "</p>");
    // The legend holds quotation marks, which stand as entities on the page, so the expected text
    // is escaped the same way before the search.
    EXPECT_NE(legend.find(report::htmlEscaped(c.itemsLegend)), std::string::npos) << legend;
    // Plurals after a 1 and halves of sentences left by missing words. A plain search for "1
    // students" works because no class here has more than two; it would also match "11 students".
    for (const char* broken : {": of the", "1 students", "1 lessons", "review\"", "\"end\""})
      EXPECT_EQ(html.find(broken), std::string::npos) << broken;
  }
}

// Every row of the text report fits 100 columns however deep its folders lie:
// a folder is named in full once, at the head, and a row names the file in it.
TEST(TextReport, rowsFitAHundredColumnsForDeepFolders) {
  const std::string deep = "/home/teacher/school-year-2026-2027/english-grammar-classes/weekly-copies-of-drive-m";
  // One folder needs no number before its files, two need one digit, and twelve need two digits
  // and so the widest label.
  for (const int folders : {1, 2, 12}) {
    SCOPED_TRACE(folders);
    std::vector<FoundFile> files;
    for (int week = 1; week <= folders; ++week) {
      const std::string folder = deep + "/week" + std::to_string(week) + "/USER_PRG/SCORES/";
      // Pads the day to two digits: week 3 gives 01-03-1996 and week 12 gives 01-12-1996. Each
      // folder thus holds a later lesson than the one before, and the last folder holds the
      // latest.
      const std::string date = (week < 10 ? "01-0" : "01-") + std::to_string(week) + "-1996";
      // The widest of everything a row can hold: an eight-letter name, a long word in Reached, big numbers.
      files.push_back(foundFile(folder + "CZEDKOW.GN1", {"ZEDKOWSK", "OPC", -104, 54, {1}, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}, date));
      files.push_back(foundFile(folder + "CKAVLOM.GN1", {"KAVLOM", "OPC", 14, 12, {7}, {}}, date));
      files.push_back(foundFile(folder + "CBAD.GN1", {"BAD", "OPC", 0, 0, {}, {}}, date));
      files.push_back({folder + "CJUNK.GN1", report::parseResultFile("junk\n")});
    }
    files.push_back(foundFile(deep + "/week1/USER_PRG/SCORES/.GN1", unregistered));
    const std::string text = report::textReport(reportOf(files), byName);
    const std::string lastFolder = deep + "/week" + std::to_string(folders) + "/USER_PRG/SCORES";
    // The line end after the name matters: a row that spelled out the folder would go on with a
    // slash and the file name.
    EXPECT_EQ(occurrences(text, lastFolder + "\n"), 1u) << "in full once, at the head";
    for (const std::string& line : lines(text)) {
      if (line.find(deep) != std::string::npos) continue;  // the heading's list of folders
      // Counts bytes, which are never fewer than the characters, so the limit is not looser than
      // it looks.
      EXPECT_LE(line.size(), 100u) << line;
    }
    const std::string label = folders > 1 ? std::to_string(folders) + "/" : "";
    // The student's row names the file of the latest lesson, which is in the last folder:
    // "12/CZEDKOW.GN1" for twelve folders and plain "CZEDKOW.GN1" for one.
    EXPECT_NE(text.find("  " + label + "CZEDKOW.GN1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n" + label + "CJUNK.GN1: not a result file"), std::string::npos) << text;
  }
}

}  // namespace

namespace {

// Writes a set in its text form, a title line and then one line an item, and reads it with the
// real reader. The 1 at the end picks the first answer, so item 2 of THREE becomes "THREE SENTENCE
// 2 IS UP ." in the reports.
frame::SharedItemSet setOf(const std::string& title, int items) {
  std::string text = "# " + title + "\n";
  for (int n = 1; n <= items; ++n)
    text += title + " SENTENCE " + std::to_string(n) + " IS ..... . | UP | DOWN | 1\n";
  return exercise::readItemSet(text, title + ".items").set;
}

// One folder, three lessons of one section: the built-in table, a set the
// report is given and a set it is not.
TEST(SetsInTheReport, namesEachLessonsItemsFromItsOwnSetAndScoresItOutOfItsOwnItems) {
  report_test::TempFolder folder;
  const auto scores = folder.path() / "USER_PRG" / "SCORES";
  std::filesystem::create_directories(scores);
  const frame::SharedItemSet three = setOf("THREE", 3);
  const frame::SharedItemSet five = setOf("FIVE", 5);
  report_test::writeResultFile(scores, report_test::lessonState({"KAVLOM", "OPC", 100, 54, {7}, {}}));
  // Stopping at 4 is one past the end of a set of three items, as 6 is for the set of five and 54
  // for the built-in table. The returned path gives the file name that the index line must carry
  // to be matched with this lesson.
  const auto ofThree = report_test::writeResultFile(scores, report_test::lessonState({"JOANNA", "OPC", 2, 4, {2}, {}}),
                                                    "03-16-1996", "09:00:00");
  const auto ofFive = report_test::writeResultFile(scores, report_test::lessonState({"MEHMET", "OPC", 0, 6, {1}, {5}}),
                                                   "03-16-1996", "09:00:05");
  // KAVLOM's lesson has no line here and so counts as one of the built-in items. The damaged line
  // stands between two whole ones on purpose: reading has to go on after it, or MEHMET's set would
  // stay unknown.
  report_test::writeBytes(
      scores / "ITEMSETS.IDX",
      frame::set_index::lineOf(ofThree.filename().string(), "03-16-1996", "09:00:00", *three) +
          "CTORN.GN1\t03-16-1996\t09:00:01\t3\t" + three->hash.substr(0, 10) + "\n" +  // a line cut short
          frame::set_index::lineOf(ofFive.filename().string(), "03-16-1996", "09:00:05", *five));

  const report::ClassReport report = report::readClassReport({folder.path()}, report_test::builtInBank(), {three});
  // The built-in table, THREE as given, and FIVE, which is known only from its line in the index
  // and so has a title and a number of items but no sentences.
  ASSERT_EQ(report.sets.size(), 3u);
  EXPECT_EQ(report.summary.lessons, 3);

  const auto gradebook = csvRecords(report, report::CsvTable::gradebook);
  ASSERT_EQ(gradebook.size(), 4u);
  std::map<std::string, std::pair<std::string, std::string>> possible;
  for (std::size_t row = 1; row < gradebook.size(); ++row)
    possible[byTitle(gradebook, row)["Username"]] = {byTitle(gradebook, row)["Points possible"],
                                                     byTitle(gradebook, row)["Percentage"]};
  // Each lesson has its own maximum of 2 points an item: 100 of 106 is 94.3 percent, 2 of 6 is
  // 33.3 and 0 of 10 is 0.0. Measured against 106, JOANNA would get 1.9.
  EXPECT_EQ(possible["KAVLOM"], (std::pair<std::string, std::string>{"106", "94.3"}));
  EXPECT_EQ(possible["JOANNA"], (std::pair<std::string, std::string>{"6", "33.3"})) << "2 for each of 3 items";
  EXPECT_EQ(possible["MEHMET"], (std::pair<std::string, std::string>{"10", "0.0"})) << "known by the index alone";

  const auto students = csvRecords(report, report::CsvTable::students);
  std::map<std::string, std::string> setOfStudent;
  for (std::size_t row = 1; row < students.size(); ++row)
    setOfStudent[byTitle(students, row)["Name"]] = byTitle(students, row)["Set"];
  EXPECT_EQ(setOfStudent, (std::map<std::string, std::string>{
                              {"JOANNA", "THREE"}, {"KAVLOM", "the built-in items"}, {"MEHMET", "FIVE (not given)"}}));
  EXPECT_EQ(byTitle(students, 1)["Reached"], "first pass done") << "JOANNA's first pass ended after item 3";

  // Item 2 of THREE, item 7 of the built-in table and items 1 and 5 of FIVE are four items, not three.
  const auto items = csvRecords(report, report::CsvTable::items);
  // With several sets in the class the table has a Set column, which the class of built-in items
  // above does without. An item number alone no longer says which sentence is meant.
  EXPECT_EQ(items[0], (Record{"Section", "Item", "Missed", "Missed again", "Played", "Sentence", "Set"}));
  // A std::set, since this test is about which rows there are and not about their order. The
  // header is left out.
  std::set<Record> rows(items.begin() + 1, items.end());
  EXPECT_EQ(rows, (std::set<Record>{
                      {"OPC", "7", "1", "0", "1", "IT'S NOT WINDY, IS IT?", "the built-in items"},
                      {"OPC", "2", "1", "0", "1", "THREE SENTENCE 2 IS UP .", "THREE"},
                      {"OPC", "1", "1", "0", "1", "(item 1 of the set \"FIVE\", which was not given)", "FIVE"},
                      {"OPC", "5", "1", "1", "1", "(item 5 of the set \"FIVE\", which was not given)", "FIVE"},
                  }));

  std::ostringstream text;
  report::writeTextReport(text, report, {});
  EXPECT_NE(text.str().find("missed          2  THREE SENTENCE 2 IS UP ."), std::string::npos) << text.str();

  // An index that gives a lesson of 53 items a set of three: its other items are said to be none of the set's.
  report_test::writeBytes(scores / "ITEMSETS.IDX",
                          frame::set_index::lineOf("CKAVLOM.GN1", "03-15-1996", "10:42:07", *three));
  const report::ClassReport odd = report::readClassReport({folder.path()}, report_test::builtInBank(), {three});
  std::ostringstream oddText;
  report::writeTextReport(oddText, odd, {});
  // Item 7 does not exist in a set of three. The report must say so rather than look up a sentence
  // beyond the end of the set or borrow one from the built-in table.
  EXPECT_NE(oddText.str().find("missed          7  (item 7, which the set \"THREE\" does not have)"), std::string::npos)
      << oddText.str();
}

}  // namespace
