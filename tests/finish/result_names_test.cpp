// Students whose names give one file name keep a file each; the writer's
// left-overs are cleared away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <numeric>
#include <optional>
#include <thread>

#include "console/host/folder_lock.h"
#include "drive_files.h"
#include "finish/score_file.h"
#include "scenario.h"

namespace {

namespace fs = std::filesystem;
using velmora_test::fileBytes;
using velmora_test::folderSnapshot;
using velmora_test::Scenario;

// The headless clock's date and time; an earlier lesson's.
const std::string date = "03-15-1996";
// Both go into the expected bytes, so they must match what the scenario's clock gives the writer.
const std::string time = "10:42:07";
// Differs from `date`, so that a file left from the earlier lesson cannot pass for one just
// written.
const std::string earlierDate = "03-08-1996";
// Relative to the drive's folder, and also the start of the keys in a folderSnapshot().
const std::string scores = "USER_PRG/SCORES";

// A lesson with one student, who stands at index 1 of the players.
frame::LessonState lessonOf(const std::string& loginName, const std::string& classSection, int score) {
  frame::LessonState state;
  state.playerCount = 1;
  state.players[1] = {loginName, classSection, score};
  state.stoppedAt = 54;
  return state;
}

// The whole file of a lesson, written under `fileName` on `day`.
std::string resultFile(const frame::LessonState& state, const std::string& fileName, const std::string& day = date) {
  // The file name is part of the contents, so the same lesson under two names gives different
  // bytes. The pieces come from the finish code itself: these tests check which file is written
  // and that it is whole, not its layout.
  const auto pieces = finish::scoreFileFields(state, day, time, fileName);
  return std::accumulate(pieces.begin(), pieces.end(), std::string());
}

// An earlier lesson's file of a student, as it stands at `fileName`.
std::string earlierFileOf(const std::string& loginName, const std::string& classSection, const std::string& fileName) {
  return resultFile(lessonOf(loginName, classSection, -8), fileName, earlierDate);
}

// Runs the writer inside a lesson with the given state and returns the bare file name. "(nothing)"
// matches no expected name, so a write that did not happen shows up as a readable mismatch.
std::string writeFor(Scenario& s, const frame::LessonState& state) {
  s.state() = state;
  std::optional<fs::path> written;
  s.run([&](frame::Lesson& lesson) { written = finish::writeScoreFile(lesson); });
  return written ? written->filename().string() : "(nothing)";
}

// Each case plants files, lets ALEXANDER of OPA finish a lesson and checks three things: the name
// chosen, the bytes written there and that nothing else on the drive changed.
TEST(ResultFileNames, aStudentKeepsTheirOwnFileAndNeverTakesAnothersWhateverStandsAtTheName) {
  struct Case {
    const char* what;
    // File name to bytes; a name mapped to "LINK" is a link to a file elsewhere.
    std::map<std::string, std::string> standing;
    std::string expected;
  };
  // The planted file names itself in its contents as a real one would, so just the student's name
  // sets it apart from ALEXANDER's.
  const auto other = [](const std::string& name, const std::string& file) {
    return std::pair{file, earlierFileOf(name, "OPA", file)};
  };
  const auto own = [](const std::string& file) { return std::pair{file, earlierFileOf("ALEXANDER", "OPA", file)}; };
  // Takes the plain name and ~1 to ~9, each for a different student: n = 1 gives ALEXANDB and n =
  // 9 gives ALEXANDJ.
  std::map<std::string, std::string> allNineTaken{other("ALEXANDRA", "AALEXAN.GN1")};
  for (int n = 1; n <= 9; ++n) {
    const std::string file = "AALEX~" + std::to_string(n) + ".GN1";
    allNineTaken.insert(other("ALEXAND" + std::string(1, static_cast<char>('A' + n)), file));
  }
  // The part before the ending stays at seven characters, so a longer number costs more of the
  // name: AALEXAN, AALEX~1, AALE~10. The student's own earlier file wins over a lower name that is
  // free, otherwise one student would end up with two files. Anything that cannot be read as this
  // student's result, a link included, counts as taken.
  const Case cases[] = {
      {"nothing", {}, "AALEXAN.GN1"},
      {"this student's file", {own("AALEXAN.GN1")}, "AALEXAN.GN1"},
      {"another student's with the same six letters", {other("ALEXANDRA", "AALEXAN.GN1")}, "AALEX~1.GN1"},
      {"the same name in another section",
       {{"AALEXAN.GN1", earlierFileOf("ALEXANDER", "OPB", "AALEXAN.GN1")}}, "AALEX~1.GN1"},
      {"~1 taken by a third", {other("ALEXANDRA", "AALEXAN.GN1"), other("ALEXANDRE", "AALEX~1.GN1")}, "AALEX~2.GN1"},
      {"all nine taken", allNineTaken, "AALE~10.GN1"},
      {"a file that is not a result file", {{"AALEXAN.GN1", "shopping list\r\n"}}, "AALEX~1.GN1"},
      {"a result file cut inside line 1",
       {{"AALEXAN.GN1", earlierFileOf("ALEXANDER", "OPA", "AALEXAN.GN1").substr(0, 60)}}, "AALEX~1.GN1"},
      {"the student's own at ~1", {other("ALEXANDRA", "AALEXAN.GN1"), own("AALEX~1.GN1")}, "AALEX~1.GN1"},
      {"the student's own at ~2, ~1 free again", {other("ALEXANDRA", "AALEXAN.GN1"), own("AALEX~2.GN1")},
       "AALEX~2.GN1"},
      {"the student's own at ~1, the name itself free again", {own("AALEX~1.GN1")}, "AALEX~1.GN1"},
      {"the student's own at ~1, its name in lower case",
       {other("ALEXANDRA", "AALEXAN.GN1"), {"aalex~1.gn1", earlierFileOf("ALEXANDER", "OPA", "AALEX~1.GN1")}},
       "aalex~1.gn1"},
      {"a link at ~1", {other("ALEXANDRA", "AALEXAN.GN1"), {"AALEX~1.GN1", "LINK"}}, "AALEX~2.GN1"},
      {"another student's plain name that looks numbered",
       {other("ALEXANDRA", "AALEXAN.GN1"), other("ALEX~1", "AALEX~1.GN1")}, "AALEX~2.GN1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    const fs::path folder = s.driveFolder() / scores;
    fs::create_directories(folder);
    std::ofstream(s.driveFolder() / "elsewhere") << "a file elsewhere";
    for (const auto& [name, bytes] : c.standing) {
      // The target is relative to the link, so two levels up from USER_PRG/SCORES is the drive's
      // folder, where "elsewhere" was just written.
      if (bytes == "LINK") fs::create_symlink("../../elsewhere", folder / name);
      else std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    // Taken after the planting, so that the planted files belong to what must stay the same.
    auto before = folderSnapshot(s.driveFolder());

    const frame::LessonState lesson = lessonOf("ALEXANDER", "OPA", 24);
    EXPECT_EQ(writeFor(s, lesson), c.expected);
    // A file found in lower case keeps its name on the disk, but its first line is expected to
    // give the name in capitals.
    const std::string dosName = c.expected == "aalex~1.gn1" ? "AALEX~1.GN1" : c.expected;
    EXPECT_EQ(fileBytes(folder / c.expected), resultFile(lesson, dosName)) << "line 1 names the file written";
    auto after = folderSnapshot(s.driveFolder());
    // The written file is taken out of both sides, since it may be new or replaced. What remains
    // also shows up a temporary or lock file left behind.
    before.erase(scores + "/" + c.expected);
    after.erase(scores + "/" + c.expected);
    EXPECT_EQ(after, before) << "every other file as it was";
  }
}

// AABCD has five characters, so ~1 fits within the seven without cutting. A state with no student
// has an empty name before the ending, and its number then stands alone as ~1.GN1.
TEST(ResultFileNames, shortNamesAndRunsWithoutAStudentAreNumberedWithoutCutting) {
  const struct {
    frame::LessonState lesson;
    std::string plainName;
    std::string expected;
  } cases[] = {
      {lessonOf("ABCD", "OPA", 3), "AABCD.GN1", "AABCD~1.GN1"},
      {frame::LessonState{}, ".GN1", "~1.GN1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plainName);
    Scenario s;
    const fs::path folder = s.driveFolder() / scores;
    fs::create_directories(folder);
    // Occupies the plain name with something that belongs to no student, which forces the first
    // numbered one.
    std::ofstream(folder / c.plainName) << "not a result file";
    EXPECT_EQ(writeFor(s, c.lesson), c.expected);
    EXPECT_EQ(fileBytes(folder / c.plainName), "not a result file");
    // The next run finds its own file among the numbered names.
    EXPECT_EQ(writeFor(s, c.lesson), c.expected);
  }
}

TEST(ResultFileNames, twoStudentsFinishingAtTheSameMomentGetAWholeFileEach) {
  constexpr int rounds = 40;
  // Lends just its folder; each thread below runs a scenario of its own with drive M mapped to
  // this one.
  Scenario shared;
  const fs::path folder = shared.driveFolder() / scores;
  fs::create_directories(folder);
  // Both names begin with the same six letters, so both lessons want AALEXAN.GN1.
  const frame::LessonState students[] = {lessonOf("ALEXANDER", "OPA", 24), lessonOf("ALEXANDRA", "OPA", -2)};

  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Every other round starts afresh, so that both find the name free at once.
    if (round % 2 == 0) {
      // The odd rounds keep the files of the round before, so there each student has to find their
      // own again.
      for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
    }
    std::latch start(2);
    std::string names[2];
    std::vector<std::thread> lessons;
    for (int student = 0; student < 2; ++student) {
      lessons.emplace_back([&, student] {
        Scenario s;
        // Every write as slow as on a busy share, so that the two overlap.
        velmora_test::ScriptedFiles files;
        files.delay = std::chrono::microseconds(20);
        s.lesson().drives.map('M', shared.driveFolder());
        s.lesson().drives.useFileService(files);
        // Each thread waits here until both have finished setting up, so the two writes start
        // together.
        start.arrive_and_wait();
        // Each thread fills its own element, and the names are read after the joins, so no lock is
        // needed.
        names[student] = writeFor(s, students[student]);
      });
    }
    for (std::thread& lesson : lessons) lesson.join();

    ASSERT_NE(names[0], names[1]);
    // pathsUnder() sorts by name, hence the smaller name first, whichever student got it. The
    // exact list also rules out leftover lock and temporary files.
    EXPECT_EQ(velmora_test::pathsUnder(folder), (std::vector<std::string>{std::min(names[0], names[1]),
                                                                         std::max(names[0], names[1])}));
    // A mixture of the two lessons, a cut file or one naming the other's file would all differ
    // here.
    for (int student = 0; student < 2; ++student)
      EXPECT_EQ(fileBytes(folder / names[student]), resultFile(students[student], names[student]));
  }
}

TEST(ResultFileNames, temporaryFilesLeftForAnHourAreClearedAndYoungerOnesKept) {
  Scenario s;
  const fs::path folder = s.driveFolder() / scores;
  fs::create_directories(folder);
  std::ofstream(s.driveFolder() / "elsewhere") << "a file elsewhere";
  // One moment serves all the ages. The nearest ones, 61 and 59 minutes, leave a minute to either
  // side of the hour for the test itself to run.
  const auto now = fs::file_time_type::clock::now();
  struct Left {
    std::string name;
    // Counted back from `now`; a negative age dates the file in the future, and such a file is
    // kept.
    std::chrono::minutes age;
    bool cleared;
  };
  // A left-over is a dot, a result file's name in either case, ".part-" and sixteen hex digits.
  // The last three are old enough but miss one part of that each: the ending GN1, the full length
  // of the digits, the dot in front.
  const Left left[] = {
      {".AALEXAN.GN1.part-0123456789abcdef", std::chrono::minutes(61), true},
      {".ckavlom.gn1.part-fedcba9876543210", std::chrono::minutes(24 * 60), true},
      {"..GN1.part-00000000000000ff", std::chrono::minutes(90), true},
      {".AALEXAN.GN1.part-1111111111111111", std::chrono::minutes(59), false},
      {".AALEXAN.GN1.part-2222222222222222", std::chrono::minutes(-30), false},
      {".NOTES.TXT.part-0123456789abcdef", std::chrono::minutes(120), false},
      {".AALEXAN.GN1.part-0123", std::chrono::minutes(120), false},
      {"AALEXAN.GN1.part-0123456789abcdef", std::chrono::minutes(120), false},
  };
  for (const Left& file : left) {
    std::ofstream(folder / file.name) << "half a file";
    // Set after the stream has closed, since writing would renew the time.
    fs::last_write_time(folder / file.name, now - file.age);
  }
  // A link named as a left-over is not the writer's: it stays, and so does what it leads to.
  const std::string linkName = ".BLINK.GN1.part-3333333333333333";
  fs::create_symlink("../../elsewhere", folder / linkName);

  // Another student's write does the clearing, so it is not tied to the name being written.
  EXPECT_EQ(writeFor(s, lessonOf("KAVLOM", "OPC", 24)), "CKAVLOM.GN1");
  for (const Left& file : left) EXPECT_EQ(fs::exists(folder / file.name), !file.cleared) << file.name;
  // Looks at the link itself, where fs::exists() would follow it to its target.
  EXPECT_TRUE(fs::is_symlink(folder / linkName));
  EXPECT_EQ(fileBytes(s.driveFolder() / "elsewhere"), "a file elsewhere");
}

TEST(ResultFileNames, aLockFileLeftByAKilledWriterIsTakenOverAndRemoved) {
  Scenario s;
  const fs::path folder = s.driveFolder() / scores;
  fs::create_directories(folder);
  // An flock ends with the process that held it, so a killed writer leaves the file but no lock,
  // just as this does.
  std::ofstream(folder / console::FolderLock::fileName) << "";
  EXPECT_EQ(writeFor(s, lessonOf("KAVLOM", "OPC", 24)), "CKAVLOM.GN1");
  // The exact list shows that the old lock file is gone as well.
  EXPECT_EQ(velmora_test::pathsUnder(folder), std::vector<std::string>{"CKAVLOM.GN1"});
}

TEST(ResultFileNames, theFolderIsLockedWhileALessonWritesAndTheLockGoesWithIt) {
  Scenario s;
  const fs::path folder = s.driveFolder() / scores;
  fs::create_directories(folder);
  const fs::path lockFile = folder / console::FolderLock::fileName;
  {
    // The lock lasts as long as this object, so the check after the block sees the folder once it
    // has been released.
    const console::FolderLock held(folder);
    EXPECT_TRUE(held.held());
    // A second open gets a lock state of its own, so flock() conflicts here even within one
    // process.
    const int other = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "another writer would have to wait";
    // Checked before close(), which could change errno. This value means the lock is taken, not
    // that the call failed for another reason.
    EXPECT_EQ(errno, EWOULDBLOCK);
    close(other);
    EXPECT_EQ(fs::status(lockFile).permissions() & fs::perms::others_read, fs::perms::others_read)
        << "every student may open it";
  }
  // symlink_status() does not follow links, so even a dangling one at this name would be noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(lockFile))) << "nothing is left behind";
}

TEST(ResultFileNames, whatStandsAtTheLocksNameIsLeftAloneAndTheFileStillWritten) {
  // A folder, a pipe and a link to a file. The pipe matters because a plain open of one can wait
  // forever for the other end, which would hang the lesson.
  const std::function<void(const fs::path&)> plants[] = {
      [](const fs::path& at) { fs::create_directory(at); },
      [](const fs::path& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); },
      [](const fs::path& at) { fs::create_symlink("../../elsewhere", at); },
  };
  for (const auto& plant : plants) {
    Scenario s;
    const fs::path folder = s.driveFolder() / scores;
    fs::create_directories(folder);
    std::ofstream(s.driveFolder() / "elsewhere") << "a file elsewhere";
    plant(folder / console::FolderLock::fileName);
    const auto before = folderSnapshot(s.driveFolder());
    // This lock object is gone by the end of the statement, so the write below makes its own
    // attempt and has to go on without the lock.
    EXPECT_FALSE(console::FolderLock(folder).held());
    EXPECT_EQ(writeFor(s, lessonOf("KAVLOM", "OPC", 24)), "CKAVLOM.GN1");
    auto after = folderSnapshot(s.driveFolder());
    // With the new result file taken out, the snapshots have to agree on the planted entry and on
    // the file that the link leads to.
    after.erase(scores + "/CKAVLOM.GN1");
    EXPECT_EQ(after, before);
  }
}

}  // namespace
