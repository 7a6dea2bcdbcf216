/*
 * Runs finish::writeScoreFile inside a Scenario and compares what then lies in the drive folder,
 * both the paths and the bytes. A test first prepares the folder and any older file, then fills
 * the state through registered, and calls the writeScoreFile helper last, since the writer works
 * from the drive and state it finds at that moment. The cases cover the host name made from a
 * login name, the replacement of an older file, and several lessons writing one name at once.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <thread>

#include "drive_files.h"
#include "finish/score_file.h"
#include "scenario.h"

namespace {

namespace fs = std::filesystem;
using velmora_test::fileBytes;
using velmora_test::pathsUnder;
using velmora_test::Scenario;
using velmora_test::scoreFileBytes;
using Paths = std::vector<std::string>;

// The headless clock's date and time.
const std::string date = "03-15-1996";
const std::string time = "10:42:07";
const std::string scores = "USER_PRG/SCORES";

std::string blanks(std::size_t n) { return std::string(n, ' '); }

// Sets the count together with the entry at index 1; a state left with a count of zero stands for
// a lesson in which nobody registered.
void registered(Scenario& s, frame::Player player) {
  s.state().playerCount = 1;
  s.state().players[1] = std::move(player);
}

void writeScoreFile(Scenario& s) {
  s.run([](frame::Lesson& lesson) { finish::writeScoreFile(lesson); });
}

TEST(ScoreFileWriter, writesTheWorkedExampleIntoFoldersItCreates) {
  Scenario s;
  // With true as the third argument the drive makes missing folders, which is why this test
  // creates none itself, unlike those that call create_directories first.
  s.lesson().drives.map('M', s.driveFolder(), true);
  registered(s, {"KAVLOM", "OPC", 24});
  s.state().stoppedAt = 54;
  s.state().reviewNote[1] = " 1. -";
  s.state().reviewNote[12] = " 12. WRONG     12. WRONG AGAIN!";
  writeScoreFile(s);

  const std::string line1 = "M:\\USER_PRG\\SCORES\\CKAVLOM.GN1" + blanks(12) + date + blanks(4) + time + blanks(6) +
                            "KAVLOMOPC" + blanks(5) + "OVERALL SCORES FOR KAVLOM:  24";
  ASSERT_EQ(line1.size(), 114u);
  EXPECT_EQ(pathsUnder(s.driveFolder()), (Paths{"USER_PRG", scores, scores + "/CKAVLOM.GN1"}));
  EXPECT_EQ(fileBytes(s.driveFolder() / scores / "CKAVLOM.GN1"),
            scoreFileBytes({line1, "STOPPED AT # 54 ", "SCORE=         24 "},
                           {{1, " 1. -"}, {12, " 12. WRONG     12. WRONG AGAIN!"}}));
}

TEST(ScoreFileWriter, writesAShortNameWithANegativeScore) {
  Scenario s;
  fs::create_directories(s.driveFolder() / scores);
  registered(s, {"ABCD", "OPA", -4});
  s.state().stoppedAt = 7;
  writeScoreFile(s);
  // The path is 28 characters long, already a multiple of 14, and still gets a full 14 blanks, as
  // the gap may not vanish.
  EXPECT_EQ(fileBytes(s.driveFolder() / scores / "AABCD.GN1"),
            scoreFileBytes({"M:\\USER_PRG\\SCORES\\AABCD.GN1" + blanks(14) + date + blanks(4) + time + blanks(6) +
                                "ABCDOPA" + blanks(7) + "OVERALL SCORES FOR ABCD: -4",
                            "STOPPED AT # 7 ", "SCORE=        -4 "}));
}

TEST(ScoreFileWriter, writesDotGN1WhenNobodyRegistered) {
  Scenario s;
  fs::create_directories(s.driveFolder() / scores);
  writeScoreFile(s);
  EXPECT_EQ(pathsUnder(s.driveFolder()), (Paths{"USER_PRG", scores, scores + "/.GN1"}));
  EXPECT_EQ(fileBytes(s.driveFolder() / scores / ".GN1"),
            scoreFileBytes({"M:\\USER_PRG\\SCORES\\.GN1" + blanks(5) + date + blanks(4) + time + blanks(6) + blanks(14),
                            "STOPPED AT # 0 ", "SCORE=         0 "}));
}

TEST(ScoreFileWriter, namesTheFileInsideTheScoresFolderWhateverTheLoginName) {
  struct Case {
    std::string loginName;
    std::string classSection;
    std::string hostFile;
    std::string pathInFile;
  };
  const Case cases[] = {
      {"A/\\:..B", "OPB", "BA___...GN1", "BA/\\:...GN1"},
      {"../../x", "OPC", "C.._.._.GN1", "C../../.GN1"},
      {"/ETC", "OPD", "D_ETC.GN1", "D/ETC.GN1"},
      {"A\tB\x7f", "OPE", "EA_B_.GN1", "EA\tB\x7f.GN1"},
      {"kavlom", "OPC", "CKAVLOM.GN1", "Ckavlom.GN1"},
      {"\x8e\x99RN", "OPF", "F\xc3\x84\xc3\x96RN.GN1", "F\x8e\x99RN.GN1"},
  };
  for (const Case& c : cases) {
    Scenario s;
    fs::create_directories(s.driveFolder() / scores);
    registered(s, {c.loginName, c.classSection, 0});
    writeScoreFile(s);
    // Comparing the whole listing, not just looking for the expected file, also shows that no name
    // with slashes or dots in it led to another folder or left a second file.
    EXPECT_EQ(pathsUnder(s.driveFolder()), (Paths{"USER_PRG", scores, scores + "/" + c.hostFile})) << c.loginName;
    const std::string bytes = fileBytes(s.driveFolder() / scores / c.hostFile);
    EXPECT_TRUE(bytes.starts_with("M:\\USER_PRG\\SCORES\\" + c.pathInFile + " ")) << c.loginName;
    EXPECT_NE(bytes.find(c.loginName + c.classSection), std::string::npos) << "the name as typed";
  }
}

// Line 1 of an earlier lesson of KAVLOM in OPC, which makes a file his.
const std::string olderLineOne = "M:\\USER_PRG\\SCORES\\CKAVLOM.GN1" + blanks(12) + "01-09-1996" + blanks(4) +
                                 "09:00:00" + blanks(6) + "KAVLOMOPC" + blanks(5) + "OVERALL SCORES FOR KAVLOM: -6\r\n";

TEST(ScoreFileWriter, replacesAnOlderFileFoundInAnyLetterCase) {
  struct Case {
    std::string folders;
    std::string olderFile;
  };
  for (const Case& c : {Case{scores, "CKAVLOM.GN1"}, Case{"user_prg/scores", "ckavlom.gn1"},
                        Case{"User_Prg/SCORES", "CKavlom.Gn1"}}) {
    Scenario s;
    // Even the drive that makes missing folders uses the ones there are.
    s.lesson().drives.map('M', s.driveFolder(), true);
    fs::create_directories(s.driveFolder() / c.folders);
    // The new file has only a few hundred bytes, so writing over the start of this one would leave
    // a tail of x. The small letter occurs nowhere in the new text, which makes any leftover easy
    // to find.
    std::ofstream(s.driveFolder() / c.folders / c.olderFile) << olderLineOne << std::string(5000, 'x');
    registered(s, {"KAVLOM", "OPC", 24});
    writeScoreFile(s);

    const std::string top = c.folders.substr(0, c.folders.find('/'));
    // The older spelling of folders and file has to survive; a second entry that differs only in
    // letter case would make the listing longer.
    EXPECT_EQ(pathsUnder(s.driveFolder()), (Paths{top, c.folders, c.folders + "/" + c.olderFile})) << c.folders;
    const std::string bytes = fileBytes(s.driveFolder() / c.folders / c.olderFile);
    EXPECT_TRUE(bytes.starts_with("M:\\USER_PRG\\SCORES\\CKAVLOM.GN1 ")) << c.folders;
    // The last note, for item 100, is empty here, so the file ends with two line ends in a row.
    EXPECT_TRUE(bytes.ends_with("\r\n\r\n")) << c.folders;
    EXPECT_EQ(bytes.find('x'), std::string::npos) << "nothing of the older file is left";
  }
}

TEST(ScoreFileWriter, replacesTheNameNotAFileLinkedToItAndKeepsTheOlderFilesOwnerAndPermissions) {
  Scenario s;
  fs::create_directories(s.driveFolder() / scores);
  const fs::path file = s.driveFolder() / scores / "CKAVLOM.GN1";
  const fs::path victim = s.driveFolder() / "victim";
  const std::string victimBytes = olderLineOne + "and a file of its own elsewhere";
  std::ofstream(victim) << victimBytes;
  // Both names now lead to the same data. Writing into the existing file would change the victim
  // too, so its unchanged bytes below show that a new file took over the name.
  fs::create_hard_link(victim, file);
  using fs::perms;
  fs::permissions(file, perms::owner_read | perms::owner_write | perms::group_read);
  const bool root = geteuid() == 0;
  // Giving a file to another user takes root rights, so the owner is set and checked only then;
  // the permissions are checked for any user.
  if (root) {
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
  }
  registered(s, {"KAVLOM", "OPC", 24});
  writeScoreFile(s);

  EXPECT_EQ(fileBytes(victim), victimBytes);
  EXPECT_TRUE(fileBytes(file).starts_with("M:\\USER_PRG\\SCORES\\CKAVLOM.GN1 "));
  EXPECT_EQ(fs::status(file).permissions(), perms::owner_read | perms::owner_write | perms::group_read);
  struct stat written {};
  ASSERT_EQ(stat(file.c_str(), &written), 0);
  if (root) {
    EXPECT_EQ(written.st_uid, 65534u) << "still the student's file";
  }
}

TEST(ScoreFileWriter, lessonsWritingOneNameAtOnceAlwaysLeaveOneWholeFileOfOneOfThem) {
  constexpr int writers = 8;
  constexpr int rounds = 4;
  Scenario shared;
  fs::create_directories(shared.driveFolder() / scores);
  const fs::path file = shared.driveFolder() / scores / "CKAVLOM.GN1";

  // Each lesson of the same student has its own score, so its file is told from the others.
  std::vector<std::string> wholeFiles;
  // The expected texts use the same date and time as the headless clock and differ only in the
  // score, 0 to 7, so each file on disk can be matched with exactly one writer.
  for (int writer = 0; writer < writers; ++writer) {
    frame::LessonState state;
    state.playerCount = 1;
    state.players[1] = {"KAVLOM", "OPC", writer};
    const auto pieces = finish::scoreFileFields(state, date, time);
    wholeFiles.push_back(std::accumulate(pieces.begin(), pieces.end(), std::string()));
  }
  const auto isWhole = [&](const std::string& bytes) {
    return std::find(wholeFiles.begin(), wholeFiles.end(), bytes) != wholeFiles.end();
  };

  std::atomic<bool> writing = true;
  std::atomic<int> partialReads = 0;
  // Reads the file over and over while the lessons write. Until the first one is done there may be
  // no file, which is not counted; from then on each read must match one of the eight texts in
  // full. The counter is atomic because the test's own thread reads it as well.
  std::thread reader([&] {
    while (writing) {
      if (!fs::exists(file)) continue;
      if (!isWhole(fileBytes(file))) ++partialReads;
    }
  });
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::thread> lessons;
    for (int writer = 0; writer < writers; ++writer) {
      // The writer number is captured by value, because the loop goes on changing its variable
      // while the threads run.
      lessons.emplace_back([&, writer] {
        Scenario s;
        // Every write call as slow as on a busy network share.
        velmora_test::ScriptedFiles files;
        files.delay = std::chrono::microseconds(50);
        s.lesson().drives.map('M', shared.driveFolder());
        s.lesson().drives.useFileService(files);
        registered(s, {"KAVLOM", "OPC", writer});
        writeScoreFile(s);
      });
    }
    for (std::thread& lesson : lessons) lesson.join();
    EXPECT_TRUE(isWhole(fileBytes(file))) << "after round " << round;
    // The listing also shows that no working file stays behind once the eight lessons of a round
    // are done.
    EXPECT_EQ(pathsUnder(shared.driveFolder()), (Paths{"USER_PRG", scores, scores + "/CKAVLOM.GN1"}));
  }
  writing = false;
  // The reader must be joined before it goes out of scope, as destroying a running std::thread
  // ends the program. The checks since its start are therefore EXPECT, which does not leave the
  // test early.
  reader.join();
  EXPECT_EQ(partialReads, 0) << "a reader met a file that was not one lesson's whole file";
}

}  // namespace
