#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>

#include "report/csv_report.h"
#include "report/html_report.h"
#include "report/text_report.h"
#include "report_fixtures.h"

namespace {

using namespace report_test;

report::ClassReport classReport() { return report::buildClassReport(classFiles(), builtInBank()); }

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

// The lines from `title` to the next empty line.
std::vector<std::string> part(const std::string& text, const std::string& title) {
  const auto all = lines(text);
  auto from = std::find(all.begin(), all.end(), title);
  EXPECT_NE(from, all.end()) << title;
  return {from, std::find(from, all.end(), "")};
}

TEST(TextReport, tablesAlignedAndComplete) {
  const std::string text = report::textReport(classReport());
  const std::vector<std::string> students = {
      "Students",
      "--------",
      "Section  Name       Date        Time      Stopped  Score  Right  Missed  Again  File",
      "         (no name)  03-15-1996  10:42:07        0      0      0       0      0  s/.GN1",
      "OPA      ABCD       03-15-1996  10:42:07      end     90     53       0      0  s/AABCD.GN1",
      "OPA      ZEDKOWSK   03-15-1996  10:42:07      end     -4     49       4      3  s/AZEDKOW.GN1",
      "OPB      JO ANN     03-15-1996  10:42:07       12     14     10       1      0  s/BJO ANN.GN1",
      "OPC      KAVLOM     01-02-1996  09:00:00      end     24     50       3      1  t/CKAVLOM.GN1",
      "OPC      KAVLOM     03-15-1996  10:42:07      end     24     50       3      1  s/CKAVLOM.GN1",
      "Right = right first time, Missed = missed in the first pass, Again = missed again in the review.",
  };
  EXPECT_EQ(part(text, "Students"), students);
  const std::vector<std::string> items = {
      "Items missed",
      "------------",
      "Item  Missed  Again  Played  Sentence",
      "   7       4      1       5  IT'S NOT WINDY, IS IT?",
      "  12       3      3       4  THIS QUESTION'S LIKE THE ONE BEFORE IT.",
      "  30       3      0       4  I'D LIKE TO SEE SOME NEW PLACES.",
      "  33       1      1       4  WE ARE GOING TO GO ",
  };
  EXPECT_EQ(part(text, "Items missed"), items);
  const std::vector<std::string> summary = {
      "Summary",          "-------",          "Students: 5",   "Result files: 6",
      "Lessons finished: 4", "Stopped early: 2", "Average score: 24.7",
  };
  EXPECT_EQ(part(text, "Summary"), summary);
  const std::vector<std::string> skipped = {
      "Skipped files", "-------------",
      "s/BAD.GN1: not a result file: line 1 does not start with the scores folder M:\\USER_PRG\\SCORES\\"};
  EXPECT_EQ(part(text, "Skipped files"), skipped);
}

TEST(TextReport, emptyClassAndWideCharacters) {
  std::string text = report::textReport(report::buildClassReport({}, builtInBank()));
  EXPECT_NE(text.find("Students\n--------\nNo result files were read.\n"), std::string::npos);
  EXPECT_NE(text.find("Items missed\n------------\nNo item was missed.\n"), std::string::npos);
  EXPECT_NE(text.find("Average score: -\n"), std::string::npos);
  EXPECT_NE(text.find("Skipped files\n-------------\nNone.\n"), std::string::npos);

  // A name in code page 437 takes as many columns as it has letters.
  frame::LessonState state = lessonState(fourCharacterName);
  state.players[1].loginName = "\x82\x82\x82\x82\x82";
  text = report::textReport(report::buildClassReport(
      {{"a", report::parseResultFile(resultFileBytes(state))}, foundFile("b", finishedLesson)}, builtInBank()));
  EXPECT_NE(text.find("OPA      \u00E9\u00E9\u00E9\u00E9\u00E9   03-15-1996"), std::string::npos) << text;
  EXPECT_NE(text.find("OPC      KAVLOM  03-15-1996"), std::string::npos) << text;
}

// A reader of RFC 4180 records, as a spreadsheet reads them.
std::vector<std::vector<std::string>> parseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    std::string& field = records.back().back();
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += text[++i];
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      EXPECT_TRUE(field.empty()) << "quote inside an unquoted field at " << i;
      quoted = true;
    } else if (c == ',') {
      records.back().emplace_back();
    } else if (c == '\r') {
      EXPECT_EQ(text[i + 1], '\n') << "CR without LF at " << i;
      records.emplace_back(1);
      ++i;
    } else {
      EXPECT_NE(c, '\n') << "LF without CR at " << i;
      field += c;
    }
  }
  EXPECT_FALSE(quoted);
  EXPECT_EQ(records.back(), std::vector<std::string>(1)) << "the last record ends with CR LF";
  records.pop_back();
  return records;
}

TEST(CsvReport, bothTablesReadBackAsWritten) {
  const auto records = parseCsv(report::csvReport(classReport()));
  using Record = std::vector<std::string>;
  const std::vector<Record> expected = {
      {"Section", "Name", "Date", "Time", "Stopped at", "Score", "Right first time", "Missed", "Missed again", "File"},
      {"", "(no name)", "03-15-1996", "10:42:07", "0", "0", "0", "0", "0", "s/.GN1"},
      {"OPA", "ABCD", "03-15-1996", "10:42:07", "54", "90", "53", "0", "0", "s/AABCD.GN1"},
      {"OPA", "ZEDKOWSK", "03-15-1996", "10:42:07", "54", "-4", "49", "4", "3", "s/AZEDKOW.GN1"},
      {"OPB", "JO ANN", "03-15-1996", "10:42:07", "12", "14", "10", "1", "0", "s/BJO ANN.GN1"},
      {"OPC", "KAVLOM", "01-02-1996", "09:00:00", "54", "24", "50", "3", "1", "t/CKAVLOM.GN1"},
      {"OPC", "KAVLOM", "03-15-1996", "10:42:07", "54", "24", "50", "3", "1", "s/CKAVLOM.GN1"},
      {""},
      {"Item", "Missed", "Missed again", "Played", "Sentence"},
      {"7", "4", "1", "5", "IT'S NOT WINDY, IS IT?"},
      {"12", "3", "3", "4", "THIS QUESTION'S LIKE THE ONE BEFORE IT."},
      {"30", "3", "0", "4", "I'D LIKE TO SEE SOME NEW PLACES."},
      {"33", "1", "1", "4", "WE ARE GOING TO GO "},
  };
  EXPECT_EQ(records, expected);
}

TEST(CsvReport, awkwardTextsSurviveTheRoundTrip) {
  struct Case {
    const char* text;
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
    const auto records = parseCsv(report::csvField(c.text, c.number) + ",x\r\n");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], (std::vector<std::string>{c.readBack, "x"}));
  }
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The rows of the table with this id, each as its cells' texts.
std::vector<std::vector<std::string>> htmlRows(const std::string& html, const std::string& id) {
  const auto start = html.find("<table id=\"" + id + "\">");
  EXPECT_NE(start, std::string::npos) << id;
  const std::string table = html.substr(start, html.find("</table>", start) - start);
  std::vector<std::vector<std::string>> rows;
  const std::regex row("<tr[^>]*>(.*?)</tr>"), cell("<t[hd][^>]*>(.*?)</t[hd]>");
  for (std::sregex_iterator r(table.begin(), table.end(), row), end; r != end; ++r) {
    const std::string cells = (*r)[1];
    rows.emplace_back();
    for (std::sregex_iterator c(cells.begin(), cells.end(), cell); c != end; ++c) rows.back().push_back((*c)[1]);
  }
  return rows;
}

TEST(HtmlReport, selfContainedPageWithTablesAndChart) {
  const std::string html = report::htmlReport(classReport());
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
  EXPECT_TRUE(html.ends_with("</html>\n"));
  for (const char* outside : {"<script", "http:", "https:", "src=", "url(", "@import", "<link", "<iframe"})
    EXPECT_EQ(html.find(outside), std::string::npos) << outside;

  const auto students = htmlRows(html, "students");
  ASSERT_EQ(students.size(), 7u);
  EXPECT_EQ(students[0][0], "Section");
  EXPECT_EQ(students[3], (std::vector<std::string>{"OPA", "ZEDKOWSK", "03-15-1996", "10:42:07", "end", "-4", "49",
                                                   "4", "3", "s/AZEDKOW.GN1"}));
  const auto items = htmlRows(html, "items");
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[2], (std::vector<std::string>{"12", "3", "3", "4", "THIS QUESTION&#39;S LIKE THE ONE BEFORE IT."}));
  EXPECT_EQ(htmlRows(html, "summary")[1], (std::vector<std::string>{"Result files", "6"}));
  EXPECT_EQ(htmlRows(html, "skipped").size(), 2u);

  // One bar per missed item, the longest for the most missed; a darker part for the review misses.
  const auto svgStart = html.find("<svg id=\"chart\"");
  ASSERT_NE(svgStart, std::string::npos);
  const std::string svg = html.substr(svgStart, html.find("</svg>") - svgStart);
  EXPECT_EQ(occurrences(svg, "<rect class=\"missed\""), 4u);
  EXPECT_EQ(occurrences(svg, "<rect class=\"again\""), 3u);
  EXPECT_NE(svg.find("<text x=\"0\" y=\"18\">Item 7</text><rect class=\"missed\" x=\"70\" y=\"4\" width=\"400\""),
            std::string::npos);
  EXPECT_NE(svg.find("4 missed, 1 again"), std::string::npos);
  EXPECT_NE(html.find("<figcaption>The 4 items missed most often</figcaption>"), std::string::npos);
}

TEST(HtmlReport, chartShowsTheTenMostMissedAndTextsAreEscaped) {
  frame::LessonState state = lessonState(finishedLesson);
  state.players[1] = {"<B>&\"'", "OPC", 0};
  for (int item = 1; item <= 20; ++item) state.reviewNote[item] = missedNote(item);
  const std::vector<report::FoundFile> files = {
      {"s/<i>.GN1", report::parseResultFile(resultFileBytes(state))}, {"s/x&y.GN1", report::parseResultFile("")}};
  const std::string html = report::htmlReport(report::buildClassReport(files, builtInBank()));
  EXPECT_EQ(occurrences(html, "<rect class=\"missed\""), static_cast<std::size_t>(report::chartedItems));
  EXPECT_EQ(htmlRows(html, "items").size(), 22u);  // items 1 to 20 and 30, and the titles
  EXPECT_NE(html.find("<td>&lt;B&gt;&amp;&quot;&#39;</td>"), std::string::npos);
  EXPECT_NE(html.find("<td>s/&lt;i&gt;.GN1</td>"), std::string::npos);
  EXPECT_NE(html.find("<td>s/x&amp;y.GN1</td>"), std::string::npos);
  EXPECT_EQ(html.find("<B>"), std::string::npos);
  EXPECT_EQ(html.find("<i>"), std::string::npos);
}

// Only where a headless Chromium is at hand: the page must render to a picture.
TEST(HtmlReport, rendersInHeadlessChromium) {
  const char* chromium = nullptr;
  for (const char* name : {"chromium", "chromium-browser"}) {
    if (std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0) chromium = name;
  }
  if (!chromium) GTEST_SKIP() << "no chromium on PATH";
  TempFolder folder;
  const auto page = folder.path() / "report.html";
  const auto picture = folder.path() / "report.png";
  writeBytes(page, report::htmlReport(classReport()));
  const std::string command = std::string(chromium) + " --headless --disable-gpu --no-sandbox --screenshot=" +
                              picture.string() + " --window-size=900,1200 file://" + page.string() +
                              " >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string png = readBytes(picture);
  ASSERT_GT(png.size(), 1000u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

}  // namespace
