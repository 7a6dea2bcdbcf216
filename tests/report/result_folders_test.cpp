/*
 * Lays out temporary folders of result files, good and bad, has them read into a class report and
 * checks what became of each file. readReport hands the inputs to the reader, and outcomes folds
 * the report into a map from file name to "ok" or a reason, so one comparison covers both what
 * must be listed and what must not. The tests go from finding the scores folder, through damaged
 * files and inputs that cannot be read, to names holding control characters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <map>

#include "report/result_folders.h"
#include "report_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace report_test;

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so a bare name comes back whole.
std::string lastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// What became of each file: "ok" or the reason it was skipped, by shown name.
std::map<std::string, std::string> outcomes(const report::ClassReport& report) {
  std::map<std::string, std::string> byName;
  for (const auto* lessons : {&report.lessons, &report.unregistered}) {
    for (const auto& lesson : *lessons) byName[lesson.fileName] = "ok";
  }
  // Skipped files go in last, so a reason replaces an "ok" under the same name. The name is the
  // only key: files of one name in two folders would share an entry.
  for (const auto& file : report.skipped) byName[lastPart(file.file)] = file.reason;
  return byName;
}

report::ClassReport readReport(const std::vector<fs::path>& inputs) {
  return report::readClassReport(inputs, builtInBank());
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
  // README.TXT and STRAY.GN1 must appear nowhere in the report, not even as skipped, or the maps
  // would differ.
  const std::map<std::string, std::string> expected = {{"CKAVLOM.GN1", "ok"}, {".GN1", "ok"}, {"aabcd.gn1", "ok"}};
  EXPECT_EQ(outcomes(readReport({drive.path()})), expected);
  EXPECT_EQ(outcomes(readReport({scores})), expected);

  // The same files reached twice are read once, and are no copies of themselves.
  const auto both = readReport({drive.path(), scores, scores / ".", scores / "CKAVLOM.GN1"});
  EXPECT_TRUE(both.skipped.empty());
  // Counted input by input there would be 3 + 3 + 3 + 1 = 10 files.
  EXPECT_EQ(both.summary.resultFiles, 3);
  EXPECT_EQ(both.summary.copies, 0);
  EXPECT_EQ(both.folders, std::vector<std::string>{scores.string()});
}

TEST(ResultFolders, badFilesAreReportedAndTheOthersStillRead) {
  TempFolder scores;
  const std::string good = resultFileBytes(lessonState(earlyStop));
  writeResultFile(scores.path(), lessonState(finishedLesson));
  writeBytes(scores.path() / "CUT.GN1", good.substr(0, good.find(" 5. -") + 3));
  writeBytes(scores.path() / "EMPTY.GN1", "");
  // The length is given because the bytes hold NULs: without it the string would end after the
  // first 8 bytes.
  writeBytes(scores.path() / "BINARY.GN1", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  writeBytes(scores.path() / "NOZONES.GN1",
             "M:\\USER_PRG\\SCORES\\BJO ANN.GN1 03-15-1996 10:42:07 JO ANNOPB OVERALL SCORES FOR JO ANN:  14\r\n");
  writeBytes(scores.path() / "DOSCOPY.GN1", good + "\x1a");
  fs::create_directory(scores.path() / "FOLDER.GN1");
  // A plain open for reading would wait here until a writer comes.
  ASSERT_EQ(mkfifo((scores.path() / "FIFO.GN1").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", scores.path() / "ZERO.GN1");
  fs::create_symlink("nowhere", scores.path() / "DANGLING.GN1");
  fs::create_symlink("CKAVLOM.GN1", scores.path() / "LINK.GN1");  // the same file once more
  {
    // 10 MB that starts like a result file: turned away by its size, never read whole.
    std::ofstream huge(scores.path() / "HUGE.GN1", std::ios::binary);
    huge << good;
    // One byte written at offset 10485759 makes the size exactly 10485760, the number in the
    // expected reason. The closing brace closes the stream, so the full size is on disk before the
    // reading starts.
    huge.seekp(10 * 1024 * 1024 - 1);
    huge.put('\n');
  }
  writeResultFile(scores.path(), lessonState(negativeScore));

  // Nothing at a result file's name may hold the report up, a FIFO nobody writes to included.
  auto reading = std::async(std::launch::async, [&] { return readReport({scores.path()}); });
  // The reading has a thread of its own through launch::async; a deferred call would answer
  // "deferred" here instead of "ready".
  ASSERT_EQ(reading.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  const auto report = reading.get();
  const std::map<std::string, std::string> expected = {
      {"AZEDKOW.GN1", "ok"},
      {"BINARY.GN1", "binary data, not a result file"},
      {"CKAVLOM.GN1", "ok"},
      {"CUT.GN1", "truncated: the file ends in line 8 of 103"},
      {"DANGLING.GN1", "cannot be read: No such file or directory"},
      {"DOSCOPY.GN1", "ok"},
      {"EMPTY.GN1", "empty file"},
      {"FIFO.GN1", "not a regular file"},
      {"FOLDER.GN1", "not a regular file"},
      {"HUGE.GN1", "too large for a result file (10485760 bytes)"},
      {"NOZONES.GN1", "not a result file: line 1 has no date where the zone fill after the path puts it"},
      {"ZERO.GN1", "not a regular file"},
  };
  // LINK.GN1 has no entry of its own, since CKAVLOM.GN1 already stands for the file both names
  // reach.
  EXPECT_EQ(outcomes(report), expected);
  // The flag stays off even for DANGLING.GN1, which was only found in a folder. The next test has
  // it on for inputs that were named by the caller.
  for (const auto& file : report.skipped) EXPECT_FALSE(file.unreadable) << file.file;
}

// One folder that cannot be read costs only its own files.
TEST(ResultFolders, whatCannotBeReadIsListedAndTheRestIsReported) {
  TempFolder root;
  const fs::path good = root.path() / "good";
  const fs::path locked = root.path() / "locked";
  writeResultFile(good, lessonState(finishedLesson));
  const fs::path single = writeResultFile(root.path() / "single", lessonState(earlyStop));
  writeResultFile(locked, lessonState(negativeScore));
  fs::permissions(locked, fs::perms::none);
  const bool lockHolds = access(locked.c_str(), R_OK) != 0;  // root reads it all the same

  const auto report = readReport({root.path() / "missing", locked, good, single, "/dev/null"});
  std::map<std::string, std::string> unreadable;
  for (const auto& file : report.skipped) {
    EXPECT_TRUE(file.unreadable) << file.file;
    // Keyed by the whole path, unlike outcomes, because the inputs lie in different folders.
    unreadable[file.file] = file.reason;
  }
  std::map<std::string, std::string> expected = {
      {(root.path() / "missing").string(), "cannot be read: No such file or directory"},
      {"/dev/null", "neither a folder nor a result file"},
  };
  if (lockHolds) expected[locked.string()] = "cannot read folder: Permission denied";
  EXPECT_EQ(unreadable, expected);
  // The lessons in good and single make 2; the one in locked is the third when the lock does not
  // hold.
  EXPECT_EQ(report.summary.lessons, lockHolds ? 2 : 3);
  // A result file given by itself is read whatever its name and folder.
  const auto joAnn = std::find_if(report.lessons.begin(), report.lessons.end(),
                                  [](const auto& lesson) { return lesson.loginName == "JO ANN"; });
  ASSERT_NE(joAnn, report.lessons.end());
  EXPECT_EQ(report.filePath(*joAnn), single.string());
  // The folder needs its permissions back before its contents can be listed and deleted.
  fs::permissions(locked, fs::perms::owner_all);
}

TEST(ResultFolders, hostileFileNamesAreShownEscaped) {
  TempFolder scores;
  const std::string good = resultFileBytes(lessonState(finishedLesson));
  // Some literals are split because a hex escape takes every hex digit that follows: unsplit,
  // "\x9b31" would be read as one escape.
  const std::string names[] = {"C\x1b[2JX.GN1", "C\xc2\x9b" "31mX.GN1", "C\x9b" "31mY.GN1", "C\r\nZ.GN1"};
  for (const std::string& name : names) writeBytes(scores.path() / name, good.substr(0, 100));
  const auto report = readReport({scores.path()});
  const std::map<std::string, std::string> expected = {
      {"C\\x1B[2JX.GN1", "truncated: the file ends in line 1 of 103"},
      {"C\\u009B31mX.GN1", "truncated: the file ends in line 1 of 103"},
      {"C\\x9B31mY.GN1", "truncated: the file ends in line 1 of 103"},
      {"C\\x0D\\x0AZ.GN1", "truncated: the file ends in line 1 of 103"},
  };
  EXPECT_EQ(outcomes(report), expected);
}

}  // namespace
