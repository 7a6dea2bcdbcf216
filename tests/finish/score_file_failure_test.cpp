#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "drive_files.h"
#include "scenario.h"

namespace {

namespace fs = std::filesystem;
using velmora_test::fileBytes;
using velmora_test::inChildProcess;
using velmora_test::pathsUnder;
using velmora_test::Scenario;
using Paths = std::vector<std::string>;

const std::string scores = "USER_PRG/SCORES";
const std::string scoreFile = scores + "/CKAVLOM.GN1";
constexpr uid_t nobody = 65534;

// KAVLOM of OPC registers, F10 on the directions screen stops the lesson and
// Enter confirms the stop screen; the teacher would then end the run.
void stopAfterRegistering(Scenario& s) {
  s.whenShown("CAPS LOCK ON", "x")
      .whenShown("PRESS S TO START", "S")
      .whenShown("LOGIN NAME", "KAVLOM\r")
      .whenShown("CLASS SECTION", "OPC\r")
      .whenShown("DIRECTIONS:", {console::f10Key})
      .whenShown("PRESS <ENTER> PLEASE.", "\r")
      .whenShown("YOUR CHOICE", "1\r");
}

// The run ended with the report instead of the teacher's menu.
void expectFailure(Scenario& s, Scenario::End end, const std::string& report) {
  EXPECT_EQ(end, Scenario::End::endOfRun);
  EXPECT_NE(s.outcome().exitStatus, 0);
  EXPECT_EQ(s.outcome().failureReport, report);
  EXPECT_TRUE(s.shows(report));
  EXPECT_FALSE(s.shows("TEACHER'S MENU"));
  EXPECT_FALSE(s.scriptDone());
}

TEST(ScoreFileFailure, endsTheRunWithTheFailureNumberAndWritesNothingElsewhere) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> prepare;
    std::string report;
    Paths pathsAfter;
  };
  const Case cases[] = {
      {"missing folder", [](const fs::path&) {}, "Error 76  at pgm-ctr: 0 ", {}},
      {"a file in place of the scores folder",
       [](const fs::path& m) {
         fs::create_directories(m / "USER_PRG");
         std::ofstream(m / scores) << "";
       },
       "Error 76  at pgm-ctr: 0 ", {"USER_PRG", scores}},
      {"a folder in place of the file", [](const fs::path& m) { fs::create_directories(m / scoreFile); },
       "Error 75  at pgm-ctr: 0 ", {"USER_PRG", scores, scoreFile}},
      {"a full device",
       [](const fs::path& m) {
         fs::create_directories(m / scores);
         fs::create_symlink("/dev/full", m / scoreFile);
       },
       "Error 61  at pgm-ctr: 1 ", {"USER_PRG", scores, scoreFile}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    c.prepare(s.driveFolder());
    stopAfterRegistering(s);
    expectFailure(s, s.runLesson(), c.report);
    EXPECT_EQ(pathsUnder(s.driveFolder()), c.pathsAfter);
  }
}

TEST(ScoreFileFailure, explainsTheNumberInWordsWithTheHostPathThatFailed) {
  Scenario s;
  fs::create_directories(s.driveFolder() / "USER_PRG");
  stopAfterRegistering(s);
  s.runLesson();
  EXPECT_EQ(s.outcome().failureExplanation,
            "the folder was not found: " + (s.driveFolder() / "USER_PRG" / "SCORES").string());
}

TEST(ScoreFileFailure, keepsTheLinesWrittenBeforeTheDiskFilledUp) {
  Scenario s;
  fs::create_directories(s.driveFolder() / scores);
  stopAfterRegistering(s);
  constexpr rlim_t room = 200;
  const std::string report = inChildProcess([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{room, room};
    setrlimit(RLIMIT_FSIZE, &limit);
    s.runLesson();
    return s.outcome().failureReport;
  });
  // 115 + 17 + 19 bytes of header, then 24 empty notes; the 25th line end is cut.
  EXPECT_EQ(report, "Error 61  at pgm-ctr: 28 ");
  const std::string whole = velmora_test::scoreFileBytes(
      {"M:\\USER_PRG\\SCORES\\CKAVLOM.GN1" + std::string(12, ' ') + "03-15-1996" + std::string(4, ' ') +
           "10:42:07" + std::string(6, ' ') + "KAVLOMOPC" + std::string(5, ' ') + "OVERALL SCORES FOR KAVLOM:  0",
       "STOPPED AT # 0 ", "SCORE=         0 "});
  EXPECT_EQ(fileBytes(s.driveFolder() / scoreFile), whole.substr(0, room));
}

TEST(ScoreFileFailure, aFolderTheStudentMayNotWriteIsAccessDenied) {
  Scenario s;
  fs::create_directories(s.driveFolder() / scores);
  using fs::perms;
  fs::permissions(s.driveFolder(), perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                       perms::others_exec);
  fs::permissions(s.driveFolder() / scores, perms::owner_read | perms::owner_exec | perms::group_read |
                                                perms::group_exec | perms::others_read | perms::others_exec);
  stopAfterRegistering(s);
  const std::string report = inChildProcess([&]() -> std::string {
    // Permission bits do not stop root: write as an ordinary user.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
      return "skip";
    s.runLesson();
    return s.outcome().failureReport;
  });
  fs::permissions(s.driveFolder() / scores, perms::owner_all, fs::perm_options::add);
  if (report == "skip") GTEST_SKIP() << "cannot switch to an unprivileged user here";
  EXPECT_EQ(report, "Error 75  at pgm-ctr: 0 ");
  EXPECT_EQ(pathsUnder(s.driveFolder()), (Paths{"USER_PRG", scores}));
}

TEST(ScoreFileFailure, aReadOnlyFileSystemIsWriteProtected) {
  Scenario s;
  fs::create_directories(s.driveFolder() / scores);
  stopAfterRegistering(s);
  const std::string drive = s.driveFolder().string();
  const std::string report = inChildProcess([&]() -> std::string {
    // A read-only view of the drive, seen by this process alone.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(drive.c_str(), drive.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, drive.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      return "skip";
    s.runLesson();
    return s.outcome().failureReport;
  });
  if (report == "skip") GTEST_SKIP() << "cannot mount a read-only view of a folder here";
  EXPECT_EQ(report, "Error 70  at pgm-ctr: 0 ");
  EXPECT_EQ(pathsUnder(s.driveFolder()), (Paths{"USER_PRG", scores}));
}

}  // namespace
