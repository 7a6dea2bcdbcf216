/*
 * Plays a scripted lesson up to the stop screen and checks what happens to the student's score
 * file when the file cannot be written. A test first spoils the drive folder, the file service or
 * the process limits, then queues the key presses, runs the lesson, and compares the reported
 * error and the bytes left on disk. Runs that change limits, user or mounts, or that might hang,
 * go through inChildProcess and hand back their result as a string. The last two tests cover
 * results parked in a waiting folder and written later by writeWaitingResults.
 */
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "drive_files.h"
#include "finish/score_file.h"
#include "scenario.h"

namespace {

namespace fs = std::filesystem;
using velmora_test::fileBytes;
using velmora_test::inChildProcess;
using velmora_test::pathsUnder;
using velmora_test::Scenario;
using Paths = std::vector<std::string>;

// Relative to the drive folder, so that the same strings serve both for building host paths and
// for comparing with what pathsUnder returns.
const std::string scores = "USER_PRG/SCORES";
const std::string scoreFile = scores + "/CKAVLOM.GN1";
// Serves as both user id and group id when a test gives up root.
constexpr uid_t nobody = 65534;

// What the lesson below writes: KAVLOM of OPC, stopped before the first item.
const std::string wholeFile = velmora_test::scoreFileBytes(
    {"M:\\USER_PRG\\SCORES\\CKAVLOM.GN1" + std::string(12, ' ') + "03-15-1996" + std::string(4, ' ') + "10:42:07" +
         std::string(6, ' ') + "KAVLOMOPC" + std::string(5, ' ') + "OVERALL SCORES FOR KAVLOM:  0",
     "STOPPED AT # 0 ", "SCORE=         0 "});
// A complete file of the student's earlier lesson, which a failed write must leave as it is.
const std::string earlierFile = velmora_test::scoreFileBytes(
    {"M:\\USER_PRG\\SCORES\\CKAVLOM.GN1" + std::string(12, ' ') + "03-08-1996" + std::string(4, ' ') + "09:15:00" +
         std::string(6, ' ') + "KAVLOMOPC" + std::string(5, ' ') + "OVERALL SCORES FOR KAVLOM:  24",
     "STOPPED AT # 54 ", "SCORE=         24 "},
    {{1, " 1. -"}});

// KAVLOM of OPC registers, F10 on the directions screen stops the lesson and
// Enter confirms the stop screen; the teacher would then end the run.
void stopAfterRegistering(Scenario& s) {
  // These steps are only queued; they play when the caller runs the lesson. The last one answers
  // the teacher's menu, so a run that fails while writing the file leaves it unplayed, which
  // expectFailure relies on.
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
  EXPECT_NE(s.outcome().exitStatus(), 0);
  EXPECT_EQ(s.outcome().failureReport, report);
  EXPECT_TRUE(s.shows(report));
  EXPECT_FALSE(s.shows("TEACHER'S MENU"));
  // The menu answer at the end of the script must still be pending. If it had been played, the
  // lesson would have gone on past the failed write.
  EXPECT_FALSE(s.scriptDone());
}

TEST(ScoreFileFailure, endsTheRunWithTheFailureNumberAndWritesNothingElsewhere) {
  // pathsAfter is everything expected under the drive folder once the run has ended, so a folder
  // or file the lesson made on the way to failing shows up as a difference.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> prepare;
    std::string report;
    Paths pathsAfter;
  };
  // Both cases fail before a line of the file is written, hence counter 0, and a plain file where
  // the folder belongs gives the same number 76 as no folder at all.
  const Case cases[] = {
      {"missing folder", [](const fs::path&) {}, "Error 76  at pgm-ctr: 0 ", {}},
      {"a file in place of the scores folder",
       [](const fs::path& m) {
         fs::create_directories(m / "USER_PRG");
         // Opening the stream is what creates the empty file; nothing needs to be written to it.
         std::ofstream(m / scores) << "";
       },
       "Error 76  at pgm-ctr: 0 ", {"USER_PRG", scores}},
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

// Anything at the student's name but the student's own result file is left alone, whatever it is and
// whatever it leads to: the lesson takes the next free numbered name. Only the student's own file made
// read-only is refused, as DOS refuses a read-only file: access denied, and nothing changes.
TEST(ScoreFileFailure, anythingButTheStudentsOwnFileIsLeftAloneAndTheNextNameTaken) {
  // A link at the name, beside a file of someone else's in the drive's own folder.
  const auto linkTo = [](std::string target) {
    // The target is captured by copy because the returned function runs long after linkTo has
    // returned. The relative targets are resolved from USER_PRG/SCORES, so ../../victim is the
    // file made here in the drive's own folder.
    return [target](const fs::path& m, const fs::path& at) {
      std::ofstream(m / "victim") << "someone else's file";
      fs::create_symlink(target, at);
      return true;
    };
  };
  // outcome has two forms: the error report if the run failed, or the word "written" followed by
  // the file names that are new after the run. Both are built in the child process below.
  struct Case {
    const char* what;
    std::string fileName;
    // False where the host does not let the test make it.
    std::function<bool(const fs::path& m, const fs::path& at)> prepare;
    // The report and the names the lesson wrote.
    std::string outcome;
  };
  // The expected names show the numbering: CKAVLOM.GN1 taken gives CKAVL~1.GN1, and that one taken
  // as well gives CKAVL~2.GN1. The file name without a student's name, .GN1, becomes ~1.GN1.
  const Case cases[] = {
      {"a link to a file the student may write", "CKAVLOM.GN1", linkTo("../../victim"), "written CKAVL~1.GN1"},
      {"a link that leads nowhere", "CKAVLOM.GN1", linkTo("../../made-by-the-link"), "written CKAVL~1.GN1"},
      {"a link named in lower case", "ckavlom.gn1", linkTo("../../victim"), "written CKAVL~1.GN1"},
      {"a link to a device that takes every byte", "CKAVLOM.GN1", linkTo("/dev/null"), "written CKAVL~1.GN1"},
      {"a link where the teacher's own file goes before registration", ".GN1", linkTo("../../victim"),
       "written ~1.GN1"},
      {"a FIFO, which nobody reads", "CKAVLOM.GN1",
       [](const fs::path&, const fs::path& at) { return mkfifo(at.c_str(), 0666) == 0; }, "written CKAVL~1.GN1"},
      {"a socket", "CKAVLOM.GN1",
       [](const fs::path&, const fs::path& at) {
         const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // Copying at most one byte less than the field leaves the zero set by address{} as the
         // terminator.
         at.string().copy(address.sun_path, sizeof address.sun_path - 1);
         const bool bound = bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
         // Closing the descriptor does not remove the name that bind created, so the socket still
         // stands in the folder when the lesson runs.
         close(listening);
         return bound;
       },
       "written CKAVL~1.GN1"},
      {"a device", "CKAVLOM.GN1",
       [](const fs::path&, const fs::path& at) { return mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
       "written CKAVL~1.GN1"},
      {"a folder", "CKAVLOM.GN1", [](const fs::path&, const fs::path& at) { return fs::create_directory(at); },
       "written CKAVL~1.GN1"},
      {"a link at the first numbered name too", "CKAVLOM.GN1",
       [](const fs::path& m, const fs::path& at) {
         // Two names are blocked here, so the lesson has to go on searching after its first
         // numbered name turns out to be taken as well.
         fs::create_symlink("../../victim", at);
         fs::create_symlink("../../victim", at.parent_path() / "CKAVL~1.GN1");
         std::ofstream(m / "victim") << "someone else's file";
         return true;
       },
       "written CKAVL~2.GN1"},
      {"the student's own file without a write bit, whoever runs the lesson", "CKAVLOM.GN1",
       [](const fs::path&, const fs::path& at) {
         // The content has to be a score file of this same student; other content would make it
         // somebody else's file, and the lesson would take the next name instead of refusing.
         std::ofstream(at) << earlierFile;
         // Root could still open this file for writing, so the expected error 75 requires the
         // lesson to look at the missing write bits itself and not wait for the system to refuse.
         fs::permissions(at, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         return true;
       },
       "Error 75  at pgm-ctr: 0 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    fs::create_directories(s.driveFolder() / scores);
    // Making a device, for example, needs privileges an ordinary user lacks. Such a case is
    // reported and passed over without failing the test.
    if (!c.prepare(s.driveFolder(), s.driveFolder() / scores / c.fileName)) {
      std::cout << "not tried here: " << c.what << "\n";
      continue;
    }
    // This name belongs to a lesson stopped before anyone registered, so F10 is pressed on the
    // very first screen instead of after the login steps.
    if (c.fileName == ".GN1") {
      s.whenShown("CAPS LOCK ON", {console::f10Key})
          .whenShown("PRESS <ENTER> PLEASE.", "\r")
          .whenShown("YOUR CHOICE", "1\r");
    } else {
      stopAfterRegistering(s);
    }
    // Taken after prepare and before the run, so it holds just what the case put there. The child
    // uses it to pick out new names and the parent to find changes.
    const auto before = velmora_test::folderSnapshot(s.driveFolder());
    const std::string outcome = inChildProcess([&] {
      // An open that waited for a reader would hang the stop screen for good.
      alarm(10);
      s.runLesson();
      // A failure report takes the place of the list of names, so a case expecting "written" also
      // fails if the run reported an error.
      if (!s.outcome().failureReport.empty()) return s.outcome().failureReport;
      std::string written = "written";
      for (const auto& [name, bytes] : velmora_test::folderSnapshot(s.driveFolder())) {
        if (!before.contains(name)) written += " " + fs::path(name).filename().string();
      }
      return written;
    });
    EXPECT_EQ(outcome, c.outcome);
    auto after = velmora_test::folderSnapshot(s.driveFolder());
    // New files were already judged through outcome. With them removed, a difference from before
    // means that an existing entry was changed or deleted.
    std::erase_if(after, [&](const auto& entry) { return !before.contains(entry.first); });
    EXPECT_EQ(after, before) << "what stood there is left as it was";
  }
}

TEST(ScoreFileFailure, explainsTheNumberInWordsWithTheHostPathThatFailed) {
  Scenario s;
  // Just the last folder is missing, so the explanation must name the SCORES folder itself,
  // neither its parent nor the score file.
  fs::create_directories(s.driveFolder() / "USER_PRG");
  stopAfterRegistering(s);
  s.runLesson();
  EXPECT_EQ(s.outcome().failureExplanation,
            "the folder was not found: " + (s.driveFolder() / "USER_PRG" / "SCORES").string());
}

TEST(ScoreFileFailure, aFileSizeLimitLeavesTheEarlierFileAndReportsTheLineItReached) {
  Scenario s;
  fs::create_directories(s.driveFolder() / scores);
  std::ofstream(s.driveFolder() / scoreFile) << earlierFile;
  stopAfterRegistering(s);
  const std::string report = inChildProcess([&] {
    // By default this signal ends a process that writes past its file size limit. Ignored, it lets
    // the write fail with EFBIG, which the lesson can then report.
    signal(SIGXFSZ, SIG_IGN);
    // The earlier file is already on disk by now, so the limit applies to the new file alone.
    const rlimit limit{200, 200};
    setrlimit(RLIMIT_FSIZE, &limit);
    s.runLesson();
    return s.outcome().failureReport;
  });
  // 115 + 17 + 19 bytes of header, then 24 empty notes; the 25th line end is cut.
  EXPECT_EQ(report, "Error 61  at pgm-ctr: 28 ");
  EXPECT_EQ(fileBytes(s.driveFolder() / scoreFile), earlierFile);
  EXPECT_EQ(pathsUnder(s.driveFolder()), (Paths{"USER_PRG", scores, scoreFile})) << "no part of the new file is left";
}

TEST(ScoreFileFailure, aFailurePartWayLeavesTheEarlierFileAndReportsWhereItCame) {
  using velmora_test::ScriptedFiles;
  // fault sets up the scripted file service for one case; an empty report means that the write is
  // expected to succeed.
  struct Case {
    const char* what;
    std::function<void(ScriptedFiles&)> fault;
    std::string report;
  };
  // The counter is the line being written. The file has 103 lines, so 1 to 103 is a failed write
  // and 104 a failure after the last line, while flushing, closing or renaming. EDQUOT, EFBIG and
  // ENOSPC are all reported as 61, EIO as 72 and EROFS as 70.
  const Case cases[] = {
      {"a full disk after 200 bytes", [](ScriptedFiles& f) { f.room = 200; }, "Error 61  at pgm-ctr: 28 "},
      {"a quota used up before the first byte",
       [](ScriptedFiles& f) {
         f.room = 0;
         f.failure = EDQUOT;
       },
       "Error 61  at pgm-ctr: 1 "},
      {"the file-size limit at the last byte",
       [](ScriptedFiles& f) {
         f.room = wholeFile.size() - 1;
         f.failure = EFBIG;
       },
       "Error 61  at pgm-ctr: 103 "},
      {"a share that takes 7 bytes a write, then nothing",
       [](ScriptedFiles& f) {
         f.mostPerWrite = 7;
         f.room = 300;
         f.failure = 0;
       },
       "Error 61  at pgm-ctr: 78 "},
      {"a device fault when the file is flushed", [](ScriptedFiles& f) { f.syncFailure = EIO; },
       "Error 72  at pgm-ctr: 104 "},
      {"a full share when the file is closed", [](ScriptedFiles& f) { f.closeFailure = ENOSPC; },
       "Error 61  at pgm-ctr: 104 "},
      {"a folder turned read-only before the file is put in place", [](ScriptedFiles& f) { f.renameFailure = EROFS; },
       "Error 70  at pgm-ctr: 104 "},
      {"a share that takes 7 bytes a write, to the end", [](ScriptedFiles& f) { f.mostPerWrite = 7; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    fs::create_directories(s.driveFolder() / scores);
    std::ofstream(s.driveFolder() / scoreFile) << earlierFile;
    ScriptedFiles files;
    c.fault(files);
    // Has to be in place before the run, since the lesson writes through it at the stop screen.
    // The object is new for each case, so no fault carries over to the next.
    s.lesson().drives.useFileService(files);
    stopAfterRegistering(s);
    // Counted after the setup and right before the run, so a difference afterwards is a descriptor
    // the lesson left open, on the failing paths as well as on the good one.
    const std::size_t descriptors = velmora_test::openDescriptors();
    const auto end = s.runLesson();

    EXPECT_EQ(velmora_test::openDescriptors(), descriptors);
    EXPECT_EQ(pathsUnder(s.driveFolder()), (Paths{"USER_PRG", scores, scoreFile})) << "no temporary file is left";
    if (c.report.empty()) {
      EXPECT_TRUE(s.scriptDone());
      // The new content has fully replaced the earlier result, which shows that 7-byte writes were
      // joined without loss or repetition.
      EXPECT_EQ(fileBytes(s.driveFolder() / scoreFile), wholeFile);
    } else {
      expectFailure(s, end, c.report);
      EXPECT_EQ(fileBytes(s.driveFolder() / scoreFile), earlierFile);
    }
  }
}

TEST(ScoreFileFailure, aFolderTheStudentMayNotWriteIsAccessDenied) {
  Scenario s;
  fs::create_directories(s.driveFolder() / scores);
  using fs::perms;
  // The child may run as another user, who must be able to pass through the drive folder.
  // Otherwise the refusal would come from here and not from the scores folder.
  fs::permissions(s.driveFolder(), perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                       perms::others_exec);
  fs::permissions(s.driveFolder() / scores, perms::owner_read | perms::owner_exec | perms::group_read |
                                                perms::group_exec | perms::others_read | perms::others_exec);
  stopAfterRegistering(s);
  // The order matters: supplementary groups and group id must be changed while the process is
  // still root, because after setuid it no longer has the right to. The word "skip" tells the
  // parent that the switch failed.
  const std::string report = inChildProcess([&]() -> std::string {
    // Permission bits do not stop root: write as an ordinary user.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
      return "skip";
    s.runLesson();
    return s.outcome().failureReport;
  });
  // The write bit comes back before the skip below can leave the test, so the folder's entries can
  // be deleted again on either path.
  fs::permissions(s.driveFolder() / scores, perms::owner_all, fs::perm_options::add);
  // GTEST_SKIP returns from the function it stands in, so it has to be used in the test body and
  // not in the child's lambda.
  if (report == "skip") GTEST_SKIP() << "cannot switch to an unprivileged user here";
  EXPECT_EQ(report, "Error 75  at pgm-ctr: 0 ");
  EXPECT_EQ(pathsUnder(s.driveFolder()), (Paths{"USER_PRG", scores}));
}

TEST(ScoreFileFailure, aReadOnlyFileSystemIsWriteProtected) {
  Scenario s;
  fs::create_directories(s.driveFolder() / scores);
  stopAfterRegistering(s);
  const std::string drive = s.driveFolder().string();
  // The root mount is made private first so that the new mounts do not spread to the host. The
  // bind takes two calls because Linux ignores the read-only flag on the first one; it takes
  // effect on the remount.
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
  // A read-only file system is 70, while a folder without write permission is 75 in the test
  // above; the two must not be merged.
  EXPECT_EQ(report, "Error 70  at pgm-ctr: 0 ");
  EXPECT_EQ(pathsUnder(s.driveFolder()), (Paths{"USER_PRG", scores}));
}

}  // namespace

namespace {

// The scores folder gone (a share that dropped): the result waits whole in the waiting folder, and a
// later writer puts it in place as the lesson would have, never over a newer result of the student's.
TEST(WaitingResults, keepAResultTheScoresFolderCannotTakeAndWriteItOnceTheFolderIsBack) {
  for (const bool runGoesOn : {false, true}) {
    SCOPED_TRACE(runGoesOn ? "the run goes on (the server)" : "the run ends with the failure (terminal, window)");
    // Drive M: without its scores folder, as a share that dropped leaves it.
    Scenario s;
    const fs::path waitingFolder = s.driveFolder() / "state" / "waiting-results";
    // The second value decides what a failed write does to the run: true lets it carry on to the
    // teacher's menu, false ends it with the report. The result is kept in both cases.
    s.lesson().drives.waitResultsIn({waitingFolder, runGoesOn});
    stopAfterRegistering(s);
    s.runLesson();
    // Has to stop the test if it fails, since the next line takes the first entry of this list.
    ASSERT_EQ(velmora_test::pathsUnder(waitingFolder).size(), 1u);
    const fs::path kept = waitingFolder / velmora_test::pathsUnder(waitingFolder).front();
    // The mask drops the set-id and sticky bits, leaving the nine access bits to compare.
    EXPECT_EQ(fs::status(waitingFolder).permissions() & fs::perms::all, fs::perms::owner_all) << "the account's alone";
    // The kept copy still names CKAVLOM.GN1 in its first line, the place it was meant for.
    EXPECT_EQ(velmora_test::fileBytes(kept), wholeFile);
    if (runGoesOn) {
      EXPECT_TRUE(s.outcome().failureReport.empty()) << s.outcome().failureReport;
      EXPECT_TRUE(s.scriptDone()) << "on to the teacher's menu";
    } else {
      EXPECT_EQ(s.outcome().failureReport, "Error 76  at pgm-ctr: 0 ");
      EXPECT_NE(s.outcome().failureExplanation.find("; the result is kept in " + kept.string() +
                                                    " and the next run of velmora on this account writes it there"),
                std::string::npos)
          << s.outcome().failureExplanation;
    }
    // Still gone: it waits.
    EXPECT_TRUE(finish::writeWaitingResults(s.lesson().drives, waitingFolder).empty());
    // A failed attempt must not use up the kept file, or the result would be lost before the
    // folder returned.
    EXPECT_TRUE(fs::exists(kept));
    // Back, with another student's file at the name: the result takes the next name, as the lesson would.
    fs::create_directories(s.driveFolder() / scores);
    std::ofstream(s.driveFolder() / scoreFile) << "another student's file";
    const auto done = finish::writeWaitingResults(s.lesson().drives, waitingFolder);
    ASSERT_EQ(done.size(), 1u);
    const fs::path written = s.driveFolder() / scores / "CKAVL~1.GN1";
    EXPECT_EQ(done.front().written, written);
    EXPECT_EQ(finish::waitingResultText(done.front()),
              "the result that waited in " + kept.string() + " was written to " + written.string());
    std::string expected = wholeFile;
    expected.replace(0, std::string("M:\\USER_PRG\\SCORES\\CKAVLOM.GN1").size(), "M:\\USER_PRG\\SCORES\\CKAVL~1.GN1");
    EXPECT_EQ(velmora_test::fileBytes(written), expected) << "line 1 names the file it is";
    EXPECT_EQ(velmora_test::fileBytes(s.driveFolder() / scoreFile), "another student's file");
    // The kept copy goes once the result is in place; if it stayed, a later call would write the
    // same result again under another name.
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(finish::resultsWaiting(waitingFolder), 0u);
  }
}

TEST(WaitingResults, areNeverWrittenOverANewerResultOfTheSameStudent) {
  Scenario s;
  const fs::path waitingFolder = s.driveFolder() / "waiting";
  s.lesson().drives.waitResultsIn({waitingFolder, true});
  stopAfterRegistering(s);
  s.runLesson();
  ASSERT_EQ(finish::resultsWaiting(waitingFolder), 1u);
  // Meanwhile the student's next lesson, a day later, wrote the file.
  std::string newer = wholeFile;
  // Only the date moves on by a day; the time stays 10:42:07, so the comparison has to take the
  // date into account.
  newer.replace(newer.find("03-15-1996"), 10, "03-16-1996");
  fs::create_directories(s.driveFolder() / scores);
  std::ofstream(s.driveFolder() / scoreFile, std::ios::binary) << newer;
  const auto done = finish::writeWaitingResults(s.lesson().drives, waitingFolder);
  ASSERT_EQ(done.size(), 1u);
  // An older result is still reported to the caller, but with written left empty, which tells it
  // apart from one that was put in place.
  EXPECT_TRUE(done.front().older);
  EXPECT_FALSE(done.front().written);
  EXPECT_EQ(velmora_test::fileBytes(s.driveFolder() / scoreFile), newer);
  // No numbered name appears: that way out is for files of somebody else, not for a newer file of
  // the same student.
  EXPECT_EQ(velmora_test::pathsUnder(s.driveFolder() / scores), Paths{"CKAVLOM.GN1"});
  EXPECT_TRUE(fs::exists(done.front().kept.string() + ".older")) << "set aside, not lost";
  // The copy renamed with .older no longer counts as waiting.
  EXPECT_EQ(finish::resultsWaiting(waitingFolder), 0u);
}

}  // namespace
