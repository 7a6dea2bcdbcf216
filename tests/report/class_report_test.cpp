#include <gtest/gtest.h>

#include "report/class_report.h"
#include "report_fixtures.h"

namespace {

using namespace report_test;

TEST(ClassReport, studentsBySectionNameAndTime) {
  const auto report = report::buildClassReport(classFiles(), builtInBank());
  struct Expected {
    const char* section;
    const char* name;
    const char* date;
    int stoppedAt, score, right, missed, again;
    const char* file;
  };
  const Expected expected[] = {
      {"", "", "03-15-1996", 0, 0, 0, 0, 0, "s/.GN1"},
      {"OPA", "ABCD", "03-15-1996", 54, 90, 53, 0, 0, "s/AABCD.GN1"},
      {"OPA", "ZEDKOWSK", "03-15-1996", 54, -4, 49, 4, 3, "s/AZEDKOW.GN1"},
      {"OPB", "JO ANN", "03-15-1996", 12, 14, 10, 1, 0, "s/BJO ANN.GN1"},
      {"OPC", "KAVLOM", "01-02-1996", 54, 24, 50, 3, 1, "t/CKAVLOM.GN1"},
      {"OPC", "KAVLOM", "03-15-1996", 54, 24, 50, 3, 1, "s/CKAVLOM.GN1"},
  };
  ASSERT_EQ(report.students.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const report::StudentRow& row = report.students[i];
    const Expected& e = expected[i];
    EXPECT_EQ(row.classSection, e.section);
    EXPECT_EQ(row.loginName, e.name);
    EXPECT_EQ(row.dateText, e.date);
    EXPECT_EQ(row.stoppedAt, e.stoppedAt);
    EXPECT_EQ(row.score, e.score);
    EXPECT_EQ(row.rightFirstTime, e.right);
    EXPECT_EQ(row.missed, e.missed);
    EXPECT_EQ(row.missedAgain, e.again);
    EXPECT_EQ(row.file, e.file);
  }
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0].file, "s/BAD.GN1");
  EXPECT_EQ(report.endMarkerItem, 54);
}

TEST(ClassReport, itemsMostMissedFirstWithTheAnswerInTheGap) {
  const auto report = report::buildClassReport(classFiles(), builtInBank());
  struct Expected {
    int item, played, missed, again;
    const char* sentence;
  };
  const Expected expected[] = {
      {7, 5, 4, 1, "IT'S NOT WINDY, IS IT?"},
      {12, 4, 3, 3, "THIS QUESTION'S LIKE THE ONE BEFORE IT."},
      {30, 4, 3, 0, "I'D LIKE TO SEE SOME NEW PLACES."},
      {33, 4, 1, 1, "WE ARE GOING TO GO "},
  };
  ASSERT_EQ(report.items.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const report::ItemRow& row = report.items[i];
    EXPECT_EQ(row.item, expected[i].item);
    EXPECT_EQ(row.played, expected[i].played);
    EXPECT_EQ(row.missed, expected[i].missed);
    EXPECT_EQ(row.missedAgain, expected[i].again);
    EXPECT_EQ(row.completedSentence, expected[i].sentence);
  }
}

TEST(ClassReport, summaryCountsStudentsLessonsAndTheAverage) {
  auto report = report::buildClassReport(classFiles(), builtInBank());
  EXPECT_EQ(report.summary.students, 5);
  EXPECT_EQ(report.summary.resultFiles, 6);
  EXPECT_EQ(report.summary.finished, 4);
  EXPECT_EQ(report.summary.stoppedEarly, 2);
  ASSERT_TRUE(report.summary.averageScore);
  EXPECT_DOUBLE_EQ(*report.summary.averageScore, (0 + 90 - 4 + 14 + 24 + 24) / 6.0);

  report = report::buildClassReport({}, builtInBank());
  EXPECT_EQ(report.summary.students, 0);
  EXPECT_FALSE(report.summary.averageScore);
  EXPECT_TRUE(report.items.empty());
}

TEST(ClassReport, textsFromFilesAreShownAsUtf8AndPathsStayPrintable) {
  frame::LessonState state = lessonState(finishedLesson);
  state.players[1].loginName = "\x82L\x82NE";
  const std::vector<report::FoundFile> files = {
      {"s/C\x1b[2JX.GN1", report::parseResultFile(resultFileBytes(state))}};
  const auto report = report::buildClassReport(files, builtInBank());
  ASSERT_EQ(report.students.size(), 1u);
  EXPECT_EQ(report.students[0].loginName, "\u00E9L\u00E9NE");
  EXPECT_EQ(report.students[0].file, "s/C?[2JX.GN1");
}

}  // namespace
