#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "report/result_folders.h"
#include "report_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace report_test;

std::map<std::string, std::string> outcomes(const report::FolderScan& scan) {
  std::map<std::string, std::string> byName;
  for (const auto& file : scan.files)
    byName[file.path.filename().string()] = file.parsed.result ? "ok" : file.parsed.problem;
  return byName;
}

TEST(ResultFolders, aDriveFolderOrItsScoresFolderInAnyLetterCase) {
  TempFolder drive;
  const fs::path scores = drive.path() / "user_prg" / "Scores";
  writeResultFile(scores, lessonState(finishedLesson));
  writeResultFile(scores, lessonState(unregistered));
  writeBytes(scores / "aabcd.gn1", resultFileBytes(lessonState(fourCharacterName)));
  writeBytes(scores / "README.TXT", "not a result file");
  writeBytes(drive.path() / "STRAY.GN1", "outside the scores folder");

  EXPECT_EQ(report::scoresFoldersIn(drive.path()), std::vector<fs::path>{scores});
  EXPECT_EQ(report::scoresFoldersIn(scores), std::vector<fs::path>{scores});
  const std::map<std::string, std::string> expected = {{"CKAVLOM.GN1", "ok"}, {".GN1", "ok"}, {"aabcd.gn1", "ok"}};
  EXPECT_EQ(outcomes(report::scanFolders({drive.path()})), expected);
  EXPECT_EQ(outcomes(report::scanFolders({scores})), expected);

  // The same files reached twice are read once.
  const auto both = report::scanFolders({drive.path(), scores, scores / "." });
  EXPECT_TRUE(both.errors.empty());
  EXPECT_EQ(both.files.size(), 3u);
}

TEST(ResultFolders, badFilesAreReportedAndTheOthersStillRead) {
  TempFolder scores;
  const std::string good = resultFileBytes(lessonState(earlyStop));
  writeResultFile(scores.path(), lessonState(finishedLesson));
  writeBytes(scores.path() / "CUT.GN1", good.substr(0, good.find(" 5. -") + 3));
  writeBytes(scores.path() / "EMPTY.GN1", "");
  writeBytes(scores.path() / "BINARY.GN1", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  writeBytes(scores.path() / "NOZONES.GN1",
             "M:\\USER_PRG\\SCORES\\BJO ANN.GN1 03-15-1996 10:42:07 JO ANNOPB OVERALL SCORES FOR JO ANN:  14\r\n");
  fs::create_directory(scores.path() / "FOLDER.GN1");
  {
    // 10 MB that starts like a result file: turned away by its size, never read whole.
    std::ofstream huge(scores.path() / "HUGE.GN1", std::ios::binary);
    huge << good;
    huge.seekp(10 * 1024 * 1024 - 1);
    huge.put('\n');
  }
  writeResultFile(scores.path(), lessonState(negativeScore));

  const auto scan = report::scanFolders({scores.path()});
  EXPECT_TRUE(scan.errors.empty());
  const std::map<std::string, std::string> expected = {
      {"AZEDKOW.GN1", "ok"},
      {"BINARY.GN1", "binary data, not a result file"},
      {"CKAVLOM.GN1", "ok"},
      {"CUT.GN1", "truncated: the file ends in line 8 of 103"},
      {"EMPTY.GN1", "empty file"},
      {"FOLDER.GN1", "not a regular file"},
      {"HUGE.GN1", "too large for a result file (10485760 bytes)"},
      {"NOZONES.GN1", "not a result file: line 1 has no date where the zone fill after the path puts it"},
  };
  EXPECT_EQ(outcomes(scan), expected);
}

TEST(ResultFolders, aFolderThatCannotBeReadIsAnError) {
  TempFolder scores;
  writeResultFile(scores.path(), lessonState(finishedLesson));
  const fs::path plainFile = scores.path() / "CKAVLOM.GN1";
  const auto scan = report::scanFolders({scores.path() / "missing", plainFile, scores.path()});
  ASSERT_EQ(scan.errors.size(), 2u);
  EXPECT_EQ(scan.errors[0], "cannot read folder '" + (scores.path() / "missing").string() +
                                "': No such file or directory");
  EXPECT_EQ(scan.errors[1], "'" + plainFile.string() + "' is not a folder");
  EXPECT_EQ(scan.files.size(), 1u);
}

}  // namespace
