/*
 * Follows a class list from its raw bytes to the printed reports. parseClassList turns the bytes
 * into rows and a list of problems, matchClassList ties those rows to the students of a finished
 * ClassReport, and the gradebook, text and HTML outputs show who got an account and who did not.
 * The tests share one class, built by matchedClass, whose students and rows are chosen so that
 * several kinds of failed match occur beside three good ones.
 */
#include "report/class_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "report/csv_report.h"
#include "report/html_report.h"
#include "report/text_report.h"
#include "report_fixtures.h"

namespace {

using namespace report_test;

// Holds the fields of a parsed row with equality and printing added, so that whole vectors can be
// compared in one expectation and a failure shows the fields. gtest finds PrintTo through the type
// of its argument.
struct Row {
  std::string loginName, classSection, account;
  std::size_t line;
  friend bool operator==(const Row&, const Row&) = default;
  friend void PrintTo(const Row& row, std::ostream* out) {
    *out << '{' << row.loginName << '|' << row.classSection << '|' << row.account << '|' << row.line << '}';
  }
};

std::vector<Row> rowsOf(const report::ClassList& list) {
  std::vector<Row> rows;
  for (const auto& row : list.rows) rows.push_back({row.loginName, row.classSection, row.account, row.line});
  return rows;
}

// As spreadsheets save a class list: heads or none, commas or semicolons, UTF-8 or Windows-1252.
TEST(ClassList, readsWhatSpreadsheetsSave) {
  // Empty fields at the end of a row are dropped before the fields are counted: 'mmueller;;' still
  // makes three fields, while 'Bert,OPB,' makes two and is refused. An empty field at the front
  // does count, so ',OPA,x' is reported for its missing login name instead. A refused row leaves a
  // problem and the rows after it are still read, as Dora's is.
  const struct {
    const char* what;
    std::string bytes;
    std::vector<Row> rows;
    std::vector<std::string> problems;
  } cases[] = {
      {"heads, commas, LF", "Login name,Section,Username\nKavlom,OPC,kavlom\nAlexandra,opa,a.kovacs@school.example\n",
       {{"Kavlom", "OPC", "kavlom", 2}, {"Alexandra", "OPA", "a.kovacs@school.example", 3}}, {}},
      {"no heads, semicolons, CR LF, a byte-order mark, blanks around",
       "\xEF\xBB\xBFKAVLOM ; OPC ;kavlom\r\n\r\n M\xC3\x9CLLER;OPB;mmueller;;\r\n",
       {{"KAVLOM", "OPC", "kavlom", 1}, {"M\u00DCLLER", "OPB", "mmueller", 3}}, {}},
      {"Windows-1252", "M\xFCller,OPB,mm\n", {{"M\u00FCller", "OPB", "mm", 1}}, {}},
      {"quoted fields, one over two lines", "\"Jo, Ann\",OPB,\"jo\"\"ann\"\n\"Mehmet\nY\",OPA,my\nBert,OPD,b\n",
       {{"Jo, Ann", "OPB", "jo\"ann", 1}, {"Mehmet\nY", "OPA", "my", 2}, {"Bert", "OPD", "b", 4}}, {}},
      {"rows left out, each by its line",
       "Login,Section,Account\nKavlom,OPG,k\nAnna,OPA\n,OPA,x\nBert,OPB,\nCarl,OPC,c,extra\nDora,OPD,d\n",
       {{"Dora", "OPD", "d", 7}},
       {"line 2: the section 'OPG' is none of OPA to OPF",
        "line 3: has 2 fields, not the 3 of a login name, a section and an account", "line 4: has no login name",
        "line 5: has 2 fields, not the 3 of a login name, a section and an account",
        "line 6: has 4 fields, not the 3 of a login name, a section and an account"}},
      {"nothing", "", {}, {}},
  };
  for (const auto& c : cases) {
    const report::ClassList list = report::parseClassList(c.bytes);
    EXPECT_EQ(rowsOf(list), c.rows) << c.what;
    EXPECT_EQ(list.problems, c.problems) << c.what;
  }
}

// The name as the lesson would have kept it: 8 characters, capitals where the code page has them.
TEST(ClassList, matchingNamesAreAsTheResultFileHoldsThem) {
  // Letters the code page lacks fall back where they can, so the S with a cedilla becomes a plain
  // S, while the small e with two dots stays small for want of a capital. Bytes that are not UTF-8
  // give an empty name.
  const std::map<std::string, std::string> cases = {
      {"Kavlom", "KAVLOM"},         {"Alexandra", "ALEXANDR"},   {"alexandr", "ALEXANDR"},
      {"M\u00FCller", "M\u00DCLLER"}, {"kavlom.03", "KAVLOM.0"}, {"\u015Eule", "SULE"},
      {"Zo\u00EB", "ZO\u00EB"},     {"Jo Ann", "JO ANN"},        {"\xFF\xFE", ""},
  };
  for (const auto& [typed, matching] : cases) EXPECT_EQ(report::matchingName(typed), matching) << typed;
}

constexpr std::string_view classListBytes =
    "Login name,Section,Username\n"
    "Kavlom,OPC,kavlom\n"
    "Alexandra,OPA,a.kovacs@school.example\n"
    "M\xC3\xBCller,OPB,mmueller\n"
    "Mehmet,OPA,mehmet.y\n"
    "Mehmet,OPA,mehmet.k\n"
    "Jo Ann,OPB,jann\n"
    "Absent,OPF,absent\n";

report::ClassReport matchedClass() {
  // Seven students, because names that differ only in case, JO ANN and jo ann, are two students in
  // the report although both match the same row. The byte 9A is the capital U with two dots in the
  // lesson's code page, and the report holds it as UTF-8.
  report::ClassReport report = reportOf({
      foundFile("s/CKAVLOM.GN1", {"KAVLOM", "OPC", 24, 54, {7}, {}}),
      foundFile("s/AALEXAN.GN1", {"alexandr", "OPA", 10, 54, {}, {}}),
      foundFile("s/BM\x9ALLER.GN1", {"M\x9ALLER", "OPB", 8, 54, {}, {}}),
      foundFile("s/AMEHMET.GN1", {"MEHMET", "OPA", 6, 54, {}, {}}),
      foundFile("s/DNOBODY.GN1", {"NOBODY", "OPD", 4, 54, {}, {}}),
      foundFile("s/BJO ANN.GN1", {"JO ANN", "OPB", 2, 54, {}, {}}),
      foundFile("s/BJO AN~1.GN1", {"jo ann", "OPB", 0, 54, {}, {}}),
  });
  // The match reads the students of the built report, so it has to come after reportOf. Its
  // accounts are indexed like report.students; a later change to that order would hand accounts to
  // the wrong students.
  report.classList = report::matchClassList(report, report::parseClassList(classListBytes), "class.csv");
  return report;
}

// Only a match that cannot be another student's: the rest the teacher settles by hand.
TEST(ClassList, givesEachStudentTheOneAccountThatIsTheirsAndListsTheRest) {
  const report::ClassReport report = matchedClass();
  std::map<std::string, std::string> accounts, unmatched;
  for (std::size_t s = 0; s < report.students.size(); ++s) {
    const auto& lesson = report.latestLesson(report.students[s]);
    // An empty account means no match; such a student is expected in unmatched with a reason.
    if (!report.classList->accounts[s].empty()) accounts[lesson.loginName] = report.classList->accounts[s];
  }
  for (const auto& [student, reason] : report.classList->unmatched)
    unmatched[report.latestLesson(report.students[student]).loginName] = reason;
  EXPECT_EQ(accounts, (std::map<std::string, std::string>{
                          {"KAVLOM", "kavlom"}, {"alexandr", "a.kovacs@school.example"}, {"M\u00DCLLER", "mmueller"}}));
  // Doubt on either side blocks a match: two rows for one student, as with MEHMET, or two students
  // for one row, as with JO ANN. The row for Absent fits no student and gives no entry here.
  EXPECT_EQ(unmatched, (std::map<std::string, std::string>{
                           {"MEHMET", "lines 5 and 6 of the class list all give MEHMET of OPA"},
                           {"NOBODY", "not in the class list"},
                           {"JO ANN", "2 students of the report match line 7 of the class list"},
                           {"jo ann", "2 students of the report match line 7 of the class list"},
                       }));

  // Two rows that give one account to two students give it to neither.
  report::ClassReport shared = reportOf({foundFile("s/CKAVLOM.GN1", finishedLesson),
                                         foundFile("s/DBERT.GN1", {"BERT", "OPD", 2, 54, {}, {}})});
  shared.classList = report::matchClassList(shared, report::parseClassList("KAVLOM,OPC,k\nBERT,OPD,k\n"), "c.csv");
  ASSERT_EQ(shared.classList->unmatched.size(), 2u);
  EXPECT_EQ(shared.classList->unmatched[0].reason, "the account k is given to 2 students of the report");
}

TEST(ClassList, theGradebookNamesTheMatchedByTheirAccountsAndTheReportListsTheOthers) {
  const report::ClassReport report = matchedClass();
  const std::string gradebook = report::csvTable(report, report::CsvTable::gradebook);
  EXPECT_NE(gradebook.find("Username,Section,Score,Points possible,Percentage,Date,First pass completed,Login name\r\n"),
            std::string::npos) << gradebook;
  // The line breaks on both sides pin the whole row. The percentage is 10 of 106 points, 9.43,
  // shown as 9.4.
  EXPECT_NE(gradebook.find("\r\na.kovacs@school.example,OPA,10,106,9.4,1996-03-15,yes,alexandr\r\n"),
            std::string::npos) << gradebook;
  for (const char* left : {"MEHMET", "NOBODY", "JO ANN", "jo ann"})
    EXPECT_EQ(gradebook.find(left), std::string::npos) << "a platform refuses a username it does not know: " << left;
  EXPECT_EQ(std::count(gradebook.begin(), gradebook.end(), '\n'), 4) << "the heads and three students";

  const std::string text = report::textReport(report, {});
  const std::size_t part = text.find("\nNot matched to the class list\n");
  ASSERT_NE(part, std::string::npos) << text;
  // The two sevens count different things: the rows include Absent and both Mehmets, the students
  // include NOBODY and both Jo Anns.
  EXPECT_NE(text.find("The class list class.csv: 7 rows, 3 of 7 students matched; the gradebook names those 3.", part),
            std::string::npos) << text.substr(part);
  EXPECT_NE(text.find("OPD      NOBODY  1996-03-15  DNOBODY.GN1", part), std::string::npos) << text.substr(part);

  const std::string html = report::htmlReport(report, {});
  EXPECT_NE(html.find("<table id=\"unmatched\">"), std::string::npos);
  EXPECT_NE(html.find("<td>lines 5 and 6 of the class list all give MEHMET of OPA</td>"), std::string::npos);

  // No classList is set in this report, so the row begins with the login name and not an account.
  const std::string without = report::csvTable(reportOf({foundFile("s/CKAVLOM.GN1", finishedLesson)}),
                                               report::CsvTable::gradebook);
  EXPECT_NE(without.find("\r\nKAVLOM,OPC,"), std::string::npos) << "without a class list, the login name as before";
  EXPECT_EQ(report::textReport(reportOf({}), {}).find("class list"), std::string::npos);
}

}  // namespace
