// Files the lesson numbers to keep two students apart (AALEX~1.GN1) are read
// as any other, and a lesson counts once whatever its file is called.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "finish/score_file.h"
#include "report/result_folders.h"
#include "report_fixtures.h"
#include "scenario.h"

namespace {

namespace fs = std::filesystem;
using namespace report_test;

// A lesson's file as the lesson's own writer puts it on the drive; its name.
std::string writtenByTheLesson(velmora_test::Scenario& s, const Lesson& lesson) {
  s.state() = lessonState(lesson);
  std::string name;
  s.run([&](frame::Lesson& running) { name = finish::writeScoreFile(running).filename().string(); });
  return name;
}

const report::LessonRecord* lessonOf(const report::ClassReport& report, const std::string& loginName) {
  const auto found = std::find_if(report.lessons.begin(), report.lessons.end(),
                                  [&](const auto& lesson) { return lesson.loginName == loginName; });
  return found == report.lessons.end() ? nullptr : &*found;
}

TEST(NumberedResultFiles, areReadAsAnyOtherAndEachLessonCountsOnceWhateverItsFileIsCalled) {
  const Lesson alexander{"ALEXANDER", "OPA", 24, 54, {7}, {}};
  const Lesson alexandra{"ALEXANDRA", "OPA", 30, 54, {}, {}};
  velmora_test::Scenario s;
  const fs::path scores = s.driveFolder() / "USER_PRG" / "SCORES";
  fs::create_directories(scores);
  ASSERT_EQ(writtenByTheLesson(s, alexandra), "AALEXAN.GN1");
  ASSERT_EQ(writtenByTheLesson(s, alexander), "AALEX~1.GN1");

  // A backup of the week where the two files swapped names, as a careless copy might leave them.
  TempFolder backup;
  fs::copy_file(scores / "AALEXAN.GN1", backup.path() / "AALEX~1.GN1");
  fs::copy_file(scores / "AALEX~1.GN1", backup.path() / "AALEXAN.GN1");

  const auto report = report::readClassReport({s.driveFolder(), backup.path()}, builtInBank());
  EXPECT_TRUE(report.skipped.empty());
  EXPECT_EQ(report.summary.resultFiles, 4);
  EXPECT_EQ(report.summary.students, 2);
  EXPECT_EQ(report.summary.lessons, 2);
  EXPECT_EQ(report.summary.copies, 2);
  const auto* his = lessonOf(report, "ALEXANDER");
  const auto* hers = lessonOf(report, "ALEXANDRA");
  ASSERT_TRUE(his && hers);
  EXPECT_EQ(his->score, 24);
  EXPECT_EQ(his->copies, 2);
  EXPECT_EQ(his->missedCount(), 1);
  EXPECT_EQ(report.filePath(*his), (scores / "AALEX~1.GN1").string()) << "the first folder given";
  EXPECT_EQ(hers->score, 30);
  EXPECT_EQ(hers->copies, 2);
  EXPECT_EQ(report.filePath(*hers), (scores / "AALEXAN.GN1").string());
}

}  // namespace
