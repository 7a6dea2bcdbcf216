/*
 * Checks how parsed result files become a ClassReport: lessons sorted by section, name and time,
 * grouped into students and sections, with item counts and a summary. Most tests feed invented
 * lessons through reportOf and compare what comes out; the last drives ClassReportBuilder
 * directly. Two rules run through them: a lesson is known by its section, name, date and time, not
 * by its file, and the figures for a class come from each student's latest lesson. Runs without a
 * full registration are held in a list of their own.
 */
#include <gtest/gtest.h>

#include <string>

#include "report/class_report.h"
#include "report_fixtures.h"

namespace {

using namespace report_test;
using report::LessonReach;

std::vector<std::string> namesOf(const report::ClassReport& report, const report::Section& section,
                                 report::StudentOrder order) {
  std::vector<std::string> names;
  // The parameter called report does not get in the way of the namespace, because a name before ::
  // is looked up among namespaces and types only. The pointers lead into the report, which must
  // outlive them.
  for (const report::Student* student : report::studentsInOrder(report, section, order))
    names.push_back(report.latestLesson(*student).loginName);
  return names;
}

TEST(ClassReport, lessonsBySectionNameAndTime) {
  const auto report = reportOf(classFiles());
  struct Expected {
    const char* section;
    const char* name;
    const char* date;
    // right, missed and again are counts of items. The item where the lesson stopped is not
    // answered, so right and missed add up to stoppedAt less one: JO ANN stopped at 12 with 10
    // right and 1 missed, ZEDKOWSK at 54 with 49 and 4. Items missed again are counted in missed
    // as well.
    int stoppedAt, score, right, missed, again;
    LessonReach reach;
    const char* file;
  };
  const Expected expected[] = {
      {"OPA", "ABCD", "1996-03-15", 54, 90, 53, 0, 0, LessonReach::finished, "s/AABCD.GN1"},
      {"OPA", "ZEDKOWSK", "1996-03-15", 54, -4, 49, 4, 3, LessonReach::finished, "s/AZEDKOW.GN1"},
      {"OPB", "JO ANN", "1996-03-15", 12, 14, 10, 1, 0, LessonReach::firstPass, "s/BJO ANN.GN1"},
      {"OPC", "KAVLOM", "1996-01-02", 54, 24, 50, 3, 1, LessonReach::reviewUnknown, "t/CKAVLOM.GN1"},
      {"OPC", "KAVLOM", "1996-03-15", 54, 24, 50, 3, 1, LessonReach::reviewUnknown, "s/CKAVLOM.GN1"},
  };
  // Stops the test here if the sizes differ, since the loop indexes both lists.
  ASSERT_EQ(report.lessons.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const report::LessonRecord& row = report.lessons[i];
    const Expected& e = expected[i];
    EXPECT_EQ(row.classSection, e.section);
    EXPECT_EQ(row.loginName, e.name);
    EXPECT_EQ(report::isoDateText(row.date), e.date);
    EXPECT_EQ(row.stoppedAt, e.stoppedAt);
    EXPECT_EQ(row.score, e.score);
    EXPECT_EQ(row.rightFirstTime(), e.right);
    EXPECT_EQ(row.missedCount(), e.missed);
    EXPECT_EQ(row.missedAgainCount(), e.again);
    EXPECT_EQ(row.reach, e.reach);
    EXPECT_EQ(report.filePath(row), e.file);
  }
  // A file that cannot be read as a result is listed with its path and adds no lesson.
  ASSERT_EQ(report.skipped.size(), 1u);
  EXPECT_EQ(report.skipped[0].file, "s/BAD.GN1");
  // The end marker is one past the last of the 53 items, so a stoppedAt of 54 means that the first
  // pass was completed.
  EXPECT_EQ(report.sets.at(0).endMarkerItem(), 54);

  ASSERT_EQ(report.sections.size(), 3u);
  EXPECT_EQ(report.sections[0].classSection, "OPA");
  EXPECT_EQ(namesOf(report, report.sections[0], report::StudentOrder::byName),
            (std::vector<std::string>{"ABCD", "ZEDKOWSK"}));
  // A section points to its students by index into report.students. KAVLOM's two lessons make one
  // student, and the latest is the one from March although the lesson from January stands first.
  const report::Student& kavlom = report.students[report.sections[2].firstStudent];
  EXPECT_EQ(kavlom.lessonCount, 2u);
  EXPECT_EQ(report::fileDateText(report.latestLesson(kavlom).date), "03-15-1996");
}

// A stop in the review writes what the end of the review writes; the notes tell
// only when nothing was left to review or the last item to review was reached.
TEST(ClassReport, howFarALessonWentIsWhatItsFileCanTell) {
  struct Case {
    const char* what;
    int stoppedAt;
    // An item is put in one list only: missed holds those missed once, missedAgain those missed in
    // the review too. The highest item of both lists is the last to review. With {7} and {30} that
    // is 30, and its second miss proves that the review got there; with {30} and {7} nothing tells
    // whether 30 was hit or never reached.
    std::vector<int> missed, missedAgain;
    LessonReach reach;
  };
  const Case cases[] = {
      {"stopped at item 12", 12, {7}, {}, LessonReach::firstPass},
      {"stopped before the first item", 0, {}, {}, LessonReach::firstPass},
      {"nothing to review", 54, {}, {}, LessonReach::finished},
      {"last item to review missed again", 54, {7}, {30}, LessonReach::finished},
      {"only items missed again", 54, {}, {3, 9}, LessonReach::finished},
      {"last item to review hit, or never reached", 54, {30}, {7}, LessonReach::reviewUnknown},
      {"nothing missed again", 54, {7, 30}, {}, LessonReach::reviewUnknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto report = reportOf({foundFile("s/CKAVLOM.GN1", {"KAVLOM", "OPC", 10, c.stoppedAt, c.missed, c.missedAgain})});
    ASSERT_EQ(report.lessons.size(), 1u);
    EXPECT_EQ(report.lessons[0].reach, c.reach);
  }
}

TEST(ClassReport, runsBeforeRegistrationAreKeptApartFromEveryStudentFigure) {
  // A run with a login name but no section yet; it must land beside the nameless run that
  // classFiles already holds, not among the students.
  frame::LessonState nameOnly = lessonState(unregistered);
  nameOnly.playerCount = 1;  // stopped while the section was asked
  nameOnly.players[1].loginName = "KAVLOM";
  auto files = classFiles();
  files.push_back({"s/KAVLOM.GN1", report::parseResultFile(resultFileBytes(nameOnly, "03-16-1996", "08:00:00"))});
  const auto report = reportOf(files);

  ASSERT_EQ(report.unregistered.size(), 2u);
  EXPECT_EQ(report.filePath(report.unregistered[0]), "s/.GN1");
  EXPECT_EQ(report.unregistered[1].loginName, "KAVLOM");
  for (const report::LessonRecord& lesson : report.lessons) EXPECT_FALSE(lesson.classSection.empty());
  EXPECT_EQ(report.summary.students, 4);
  EXPECT_EQ(report.summary.lessons, 5);
  // Five lessons and two unregistered runs; the unreadable BAD.GN1 is not counted.
  EXPECT_EQ(report.summary.resultFiles, 7);
  EXPECT_EQ(report.summary.unregistered, 2);
  // Latest lessons: ABCD and ZEDKOWSK finished, KAVLOM in the review, JO ANN at item 12.
  EXPECT_EQ(report.summary.finished, 2);
  EXPECT_EQ(report.summary.reviewUnknown, 1);
  EXPECT_EQ(report.summary.stoppedEarly, 1);
  ASSERT_TRUE(report.summary.averageScore);
  // Each student counts once, by the latest lesson, so KAVLOM's 24 is added once: 124 over 4
  // students is 31.
  EXPECT_DOUBLE_EQ(*report.summary.averageScore, (90 - 4 + 14 + 24) / 4.0);

  const auto empty = reportOf({});
  EXPECT_EQ(empty.summary.students, 0);
  // With no students there is no average at all, rather than a zero that could pass for a real
  // score.
  EXPECT_FALSE(empty.summary.averageScore);
  EXPECT_TRUE(empty.sections.empty());
}

// This week's folder and its backup hold the same files: each lesson counts once.
TEST(ClassReport, aLessonInSeveralFoldersCountsOnce) {
  std::vector<FoundFile> files;
  for (const char* folder : {"backup", "week"}) {
    for (const Lesson& lesson : {finishedLesson, negativeScore, unregistered}) {
      // The unregistered lesson has a null login name, and building a std::string from null is
      // undefined, so an empty text takes its place and the file is called .GN1.
      files.push_back(foundFile(std::string(folder) + "/" + (lesson.loginName ? lesson.loginName : "") + ".GN1", lesson));
    }
  }
  // The first three files are the backup folder alone, the measure for the report on both folders.
  const auto once = reportOf({files.begin(), files.begin() + 3});
  const auto twice = reportOf(files);
  EXPECT_EQ(twice.summary.students, 2);
  EXPECT_EQ(twice.summary.lessons, 2);
  EXPECT_EQ(twice.summary.unregistered, 1);
  EXPECT_EQ(twice.summary.resultFiles, 6);
  // Counts only the files beyond the first of each run: 6 files for 2 lessons and 1 unregistered
  // run leave 3. The copies of a single lesson, checked below, include the file that was kept and
  // so come to 2.
  EXPECT_EQ(twice.summary.copies, 3);
  ASSERT_EQ(twice.lessons.size(), 2u);
  EXPECT_EQ(twice.lessons[0].copies, 2);
  EXPECT_EQ(twice.filePath(twice.lessons[0]), "backup/ZEDKOWSK.GN1");  // the first folder given
  ASSERT_EQ(twice.sections.size(), once.sections.size());
  for (std::size_t s = 0; s < once.sections.size(); ++s) {
    ASSERT_EQ(twice.sections[s].items.size(), once.sections[s].items.size());
    for (std::size_t i = 0; i < once.sections[s].items.size(); ++i) {
      EXPECT_EQ(twice.sections[s].items[i].missed, once.sections[s].items[i].missed);
      EXPECT_EQ(twice.sections[s].items[i].played, once.sections[s].items[i].played);
    }
  }
  EXPECT_DOUBLE_EQ(*twice.summary.averageScore, *once.summary.averageScore);

  // The same section, name, date and time is the same lesson; another time is another lesson.
  const auto later = reportOf({foundFile("a/X.GN1", finishedLesson), foundFile("b/X.GN1", finishedLesson, "03-15-1996", "10:42:08")});
  // One second's difference in time makes a second lesson, but section and name are the same, so
  // there is still one student.
  EXPECT_EQ(later.summary.lessons, 2);
  EXPECT_EQ(later.summary.students, 1);
}

TEST(ClassReport, aStudentOverThreeWeeksHasTheLessonsInDateOrder) {
  const Lesson weeks[] = {
      {"KAVLOM", "OPC", 10, 54, {3, 7, 9}, {12, 30}},
      {"KAVLOM", "OPC", 24, 54, {7, 30}, {12}},
      {"KAVLOM", "OPC", 31, 54, {30}, {}},
  };
  // Given newest folder first: the order of the folders does not matter, the dates do.
  const auto report = reportOf({foundFile("w3/CKAVLOM.GN1", weeks[2], "01-15-1996", "09:00:00"),
                                foundFile("w1/CKAVLOM.GN1", weeks[0], "12-18-1995", "09:00:00"),
                                foundFile("w2/CKAVLOM.GN1", weeks[1], "01-08-1996", "09:00:00")});
  ASSERT_EQ(report.students.size(), 1u);
  ASSERT_EQ(report.students[0].lessonCount, 3u);
  const std::vector<int> scores = {report.lessons[0].score, report.lessons[1].score, report.lessons[2].score};
  EXPECT_EQ(scores, (std::vector<int>{10, 24, 31}));
  EXPECT_EQ(report.filePath(report.latestLesson(report.students[0])), "w3/CKAVLOM.GN1");
  // The section's items come from the latest lesson only.
  ASSERT_EQ(report.sections[0].items.size(), 1u);
  // Items 3, 7, 9 and 12 were missed in earlier weeks only and are gone from the section's list.
  EXPECT_EQ(report.sections[0].items[0].item, 30);
}

TEST(ClassReport, studentsMostInNeedFirst) {
  const auto report = reportOf({
      foundFile("s/AALMA.GN1", {"ALMA", "OPA", 80, 54, {4}, {}}),
      foundFile("s/ABEN.GN1", {"BEN", "OPA", 60, 54, {4}, {8}}),
      foundFile("s/ACARL.GN1", {"CARL", "OPA", 40, 54, {}, {5, 9}}),
      foundFile("s/ADORA.GN1", {"DORA", "OPA", 20, 30, {4}, {}}),
      foundFile("s/AEVA.GN1", {"EVA", "OPA", 70, 54, {}, {5}}),
  });
  ASSERT_EQ(report.sections.size(), 1u);
  const auto& section = report.sections[0];
  EXPECT_EQ(namesOf(report, section, report::StudentOrder::byName),
            (std::vector<std::string>{"ALMA", "BEN", "CARL", "DORA", "EVA"}));
  // Most missed again, then the lowest score.
  EXPECT_EQ(namesOf(report, section, report::StudentOrder::byNeed),
            (std::vector<std::string>{"CARL", "BEN", "EVA", "DORA", "ALMA"}));
}

TEST(ClassReport, itemsOfEachSectionMostMissedFirstWithTheAnswerInTheGap) {
  const auto report = reportOf(classFiles());
  struct Expected {
    const char* section;
    // played counts the students of the section whose latest lesson got past the item. In OPA it
    // is 2, because ABCD played the items without missing any; in OPC it is 1 although KAVLOM has
    // two lessons. Rows with equal misses are ordered by those missed again, then by item number,
    // so in OPC item 12 stands before 7 and 30.
    int item, played, missed, again;
    const char* sentence;
  };
  const Expected expected[] = {
      {"OPA", 7, 2, 1, 1, "IT'S NOT WINDY, IS IT?"},
      {"OPA", 12, 2, 1, 1, "THIS QUESTION'S LIKE THE ONE BEFORE IT."},
      {"OPA", 33, 2, 1, 1, "WE ARE GOING TO GO "},
      {"OPA", 30, 2, 1, 0, "I'D LIKE TO SEE SOME NEW PLACES."},
      {"OPB", 7, 1, 1, 0, "IT'S NOT WINDY, IS IT?"},
      {"OPC", 12, 1, 1, 1, "THIS QUESTION'S LIKE THE ONE BEFORE IT."},
      {"OPC", 7, 1, 1, 0, "IT'S NOT WINDY, IS IT?"},
      {"OPC", 30, 1, 1, 0, "I'D LIKE TO SEE SOME NEW PLACES."},
  };
  // The pointers lead into report.sections, which is not changed after this; sections runs
  // parallel to rows and keeps the section each row came from.
  std::vector<const report::ItemRow*> rows;
  std::vector<std::string> sections;
  for (const auto& section : report.sections) {
    for (const auto& row : section.items) {
      rows.push_back(&row);
      sections.push_back(section.classSection);
    }
  }
  ASSERT_EQ(rows.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(sections[i], expected[i].section);
    EXPECT_EQ(rows[i]->item, expected[i].item);
    EXPECT_EQ(rows[i]->played, expected[i].played);
    EXPECT_EQ(rows[i]->missed, expected[i].missed);
    EXPECT_EQ(rows[i]->missedAgain, expected[i].again);
    EXPECT_EQ(report.sentence(rows[i]->set, rows[i]->item), expected[i].sentence);
  }
}

TEST(ClassReport, textsFromFilesAreShownAsUtf8) {
  frame::LessonState state = lessonState(finishedLesson);
  state.players[1].loginName = "\x82L\x82NE";
  // Not one of the sections a class list may name, yet the lesson is kept: only the bytes are
  // converted, from the lesson's code page to UTF-8.
  state.players[1].classSection = "OP\x9b";
  const auto report = reportOf({{"s/CX.GN1", report::parseResultFile(resultFileBytes(state))}});
  ASSERT_EQ(report.lessons.size(), 1u);
  EXPECT_EQ(report.lessons[0].loginName, "\u00E9L\u00E9NE");
  EXPECT_EQ(report.lessons[0].classSection, "OP\u00A2");
}

// Past 65 535 sets in one report, each lesson still names its own set.
TEST(ClassReport, everyLessonKeepsItsOwnSetHoweverManySetsThereAre) {
  // Two more than a 16-bit index can tell apart; with such an index the last two lessons would
  // wrap round to sets 0 and 1 or their neighbours.
  constexpr int lessons = 65'536 + 2;
  // Parsed once and copied for each lesson below, which needs a result to be present.
  const report::ParsedResultFile parsed = report::parseResultFile(resultFileBytes(lessonState(finishedLesson)));
  ASSERT_TRUE(parsed.result);
  report::ClassReportBuilder builder(builtInBank());
  std::string index;
  for (int n = 0; n < lessons; ++n) {
    const std::string file = std::to_string(n) + ".GN1";
    // One line for each file, its fields parted by tabs. The file name must be the one given to
    // addFile below, and the hash carries the number n that the final check looks for.
    index += file + "\t03-15-1996\t10:42:07\t53\th" + std::to_string(n) + "\tset " + std::to_string(n) + "\n";
  }
  builder.addSetIndex(index);
  const std::uint32_t folder = builder.addFolder("s");
  for (int n = 0; n < lessons; ++n) {
    report::ParsedResultFile own = parsed;
    // The name has to differ, since the copies share section, date and time and would otherwise
    // count as one lesson. It also carries n through the sorting of the lessons.
    own.result->loginName = "S" + std::to_string(n);
    builder.addFile(folder, std::to_string(n) + ".GN1", own);
  }
  // build is called on an rvalue, so the builder is not to be used after this.
  const report::ClassReport report = std::move(builder).build();
  ASSERT_EQ(report.lessons.size(), static_cast<std::size_t>(lessons));
  ASSERT_EQ(report.sets.size(), static_cast<std::size_t>(lessons) + 1);
  int wrong = 0;
  // The number after the S must return in the hash: the lesson of S42 needs the set with h42.
  // Mismatches are added up and checked once, so a broken index gives one failure and not
  // thousands.
  for (const report::LessonRecord& lesson : report.lessons)
    wrong += report.setOf(lesson).hash != "h" + lesson.loginName.substr(1);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
