// The journals on disk: the journals' folder for one server at a time, the files the lessons write, and the
// lessons a server resumes from a folder where damaged journals lie among
// good ones; then a stop that keeps them, and a restart whose pages never come.
#include <boost/crc.hpp>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "drive_files.h"
#include "journal_fixtures.h"
#include "played_lesson.h"
#include "scratch_folder.h"
#include "serve/journal/journal_folder.h"
#include "serve/lessons/lesson_registry.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using serve::JournalFolder;
using velmora_test::PlayedLesson;
using velmora_test::recordOf;
using velmora_test::writeFile;
using Log = velmora_test::JournalLog;

struct TemporaryFolder : velmora_test::ScratchFolder {
  TemporaryFolder() : ScratchFolder("velmora-journals") {}
};

// A state folder whose journals' folder stands ready (mode 0700) for what a server before left there.
struct StateWithJournals : TemporaryFolder {
  StateWithJournals() {
    fs::create_directory(journals);
    fs::permissions(journals, fs::perms(0700));
  }
  const fs::path journals = path() / "journals";
};

// Drive M: with its scores folder, for the lessons a registry resumes.
struct ScoresDrive {
  ScoresDrive() {
    fs::create_directories(scores);
    drives.map('M', scenario.driveFolder());
  }
  velmora_test::Scenario scenario;  // for its temporary folder
  const fs::path scores = scenario.driveFolder() / "USER_PRG" / "SCORES";
  frame::DosDrives drives;
};

// Until `done`, for 10 s at most: the lessons play on threads of their own.
template <class Done>
void waitUntil(const Done& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
}

unsigned modeOf(const fs::path& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}


TEST(JournalFolder, belongsToOneServerAtATimeAndKeepsItsJournalsToTheOwner) {
  TemporaryFolder state;
  fs::create_directory(state.path() / "journals");
  fs::permissions(state.path() / "journals", fs::perms(0755));
  Log log;
  std::string error;
  const auto folder = JournalFolder::open(state.path(), log.say(), error);
  ASSERT_TRUE(folder) << error;
  EXPECT_EQ(modeOf(state.path() / "journals"), 0700u) << "journals hold names";
  std::string second;
  EXPECT_FALSE(JournalFolder::open(state.path(), log.say(), second));
  EXPECT_EQ(second, "the state folder " + state.path().string() + " is in use by another velmora-serve");

  // A lesson's journal as it plays, written through the server's writer: the same bytes, mode 0600.
  const auto journal = folder->create("0011223344556677", velmora_test::testHeader);
  PlayedLesson played({}, journal.get());
  played.play(velmora_test::plannedStudent());
  const fs::path file = state.path() / "journals" / "0011223344556677.journal";
  EXPECT_EQ(velmora_test::fileBytes(file), played.writes.back().bytes);
  EXPECT_EQ(modeOf(file), 0600u);
  journal->remove();
  EXPECT_FALSE(fs::exists(file));
}


TEST(LessonJournal, keepsWhereItsPageIsThroughEveryRun) {
  using console::web::JournalRecord;
  TemporaryFolder state;
  Log log;
  std::string error;
  const auto folder = JournalFolder::open(state.path(), log.say(), error);
  ASSERT_TRUE(folder) << error;
  const fs::path file = state.path() / "journals" / "0011223344556677.journal";
  const auto kept = [&] { return serve::readJournal(velmora_test::fileBytes(file)); };
  const serve::LessonPlace seat{"PC07", "192.0.2.7", serve::deviceDigest("00112233445566778899aabbccddeeff")};
  const serve::LessonPlace moved{"", "192.0.2.8", ""};

  // The page comes before the run starts: the place waits for the journal's first write.
  const auto journal = folder->create("0011223344556677", velmora_test::testHeader);
  journal->placeAt(seat);
  EXPECT_FALSE(fs::exists(file));
  const JournalRecord start = recordOf(JournalRecord::Kind::runStart, 0);
  journal->runStarts(start);
  EXPECT_EQ(kept().place, seat);

  // The page moves: written with the lesson's next write, not on the thread that tells it; the last one counts.
  const std::size_t length = velmora_test::fileBytes(file).size();
  journal->placeAt(moved);
  journal->placeAt(moved);
  EXPECT_EQ(velmora_test::fileBytes(file).size(), length) << "nothing written on the network's thread";
  journal->flush();
  EXPECT_EQ(kept().place, moved);
  const std::size_t movedLength = velmora_test::fileBytes(file).size();
  journal->placeAt(moved);
  journal->flush();
  EXPECT_EQ(velmora_test::fileBytes(file).size(), movedLength) << "the same place is not written again";
  const JournalRecord keys = recordOf(JournalRecord::Kind::keys, 100, {{'S', 0x1F}});
  journal->append(keys);
  journal->flush();
  EXPECT_EQ(kept().damage, "");
  EXPECT_EQ(kept().place, moved);
  EXPECT_EQ(kept().course, (std::vector<JournalRecord>{start, keys}));

  // A new run starts the journal afresh, and the place stays in it.
  const JournalRecord again = recordOf(JournalRecord::Kind::runStart, 500);
  journal->runStarts(again);
  EXPECT_EQ(kept().course, std::vector<JournalRecord>{again});
  EXPECT_EQ(kept().place, moved);

  // A journal of a server before devices were known: its places name none.
  std::string before = serve::journalStart(velmora_test::testHeader);
  serve::appendRecord(start, before);
  std::string place;
  serve::appendPlace({"PC09", "192.0.2.9", ""}, place);
  // Its kind and length, the two texts without the third, a new checksum.
  std::string old = place.substr(0, 3 + 1 + 4 + 1 + 9);
  old[1] = static_cast<char>(old.size() - 3);
  boost::crc_32_type crc;
  crc.process_bytes(old.data(), old.size());
  for (int i = 0; i < 4; ++i) old.push_back(static_cast<char>((crc.checksum() >> (8 * i)) & 0xFF));
  before += old;
  EXPECT_EQ(serve::readJournal(before).damage, "");
  EXPECT_EQ(serve::readJournal(before).place, (serve::LessonPlace{"PC09", "192.0.2.9", ""}));

  // A place before the run's start is out of place.
  std::string early = serve::journalStart(velmora_test::testHeader);
  serve::appendPlace(seat, early);
  serve::appendRecord(start, early);
  EXPECT_NE(serve::readJournal(early).damage, "");

  journal->remove();
  journal->placeAt(seat);
  EXPECT_FALSE(fs::exists(file)) << "a finished lesson's journal is not written again";
  EXPECT_TRUE(log.lines.empty());
}

TEST(ResumedLessons, showWhereTheirPagesWereBeforeThePagesAreBack) {
  TemporaryFolder state;
  Log log;
  std::string error;
  const auto folder = JournalFolder::open(state.path(), log.say(), error);
  ASSERT_TRUE(folder) << error;
  const ScoresDrive drive;
  const serve::RegistrySettings settings{.drives = drive.drives, .web = {}, .journals = folder.get()};
  std::string id;
  const std::string device = serve::deviceDigest("00112233445566778899aabbccddeeff");
  {
    serve::LessonRegistry registry(settings);
    const auto lesson = registry.open().lesson;
    id = lesson->id();
    lesson->placeAt({"PC07", "192.0.2.7", ""});
    // Its run has started, and its journal is on disk: a page that comes now is added to it.
    waitUntil([&] { return !velmora_test::pathsUnder(state.path() / "journals").empty(); });
    lesson->placeAt({"PC08", "192.0.2.8", device});
    registry.stopAll(SIGTERM);
    registry.waitUntilEmpty();
  }
  serve::LessonRegistry registry(settings);
  ASSERT_EQ(registry.resume(), 1u);
  const auto lesson = registry.find(id);
  ASSERT_TRUE(lesson);
  const serve::LessonSnapshot shown = lesson->snapshot();
  EXPECT_EQ(shown.seat, "PC08");
  EXPECT_EQ(shown.address, "192.0.2.8");
  // Its device is known again: the lesson is that device's alone.
  EXPECT_TRUE(lesson->onDevice(device));
  EXPECT_TRUE(lesson->mayAttachFrom(device));
  EXPECT_FALSE(lesson->mayAttachFrom(serve::deviceDigest("ffeeddccbbaa99887766554433221100")));
  EXPECT_FALSE(lesson->mayAttachFrom(""));
}

// A lesson's journal as a crash leaves it: its bytes after one of its writes.
struct LeftJournal {
  std::string bytes;
  PlayedLesson::Write write;
};

serve::JournalHeader headerOf(int serial) {
  serve::JournalHeader header = velmora_test::testHeader;
  header.serial = serial;
  header.lessonId = std::string(31, 'a') + std::to_string(serial % 10);
  return header;
}

// After the given share of its writes, and after one at least: the first shows nothing yet.
LeftJournal leftAfter(const velmora_test::Student& student, int serial, double share) {
  PlayedLesson played({}, nullptr, headerOf(serial));
  played.play(student);
  const auto at = std::max<std::size_t>(1, static_cast<std::size_t>(share * static_cast<double>(played.writes.size() - 1)));
  return {played.writes[at].bytes, played.writes[at]};
}

// While it replays its journal a resumed lesson has shown nothing: the lists
// say it resumes, not a blank screen, until its first screen.
TEST(ResumedLessons, areResumingUntilTheirFirstScreen) {
  const LeftJournal left = leftAfter(velmora_test::plannedStudent(), 3, 0.5);
  const ScoresDrive drive;
  serve::LessonRecord record;
  record.course = serve::readJournal(left.bytes).course;
  const auto lesson = std::make_shared<serve::ServedLesson>(headerOf(3).lessonId, 3, drive.drives,
                                                            console::web::WebSettings{}, "", std::move(record));
  EXPECT_TRUE(lesson->snapshot().resuming) << "nothing replayed yet";
  EXPECT_TRUE(lesson->resuming());
  EXPECT_FALSE(lesson->endedSnapshot().resuming) << "one that ended is ended";
  serve::LessonHall hall(1);
  lesson->start(hall, [](serve::ServedLesson&, const serve::LessonEnding&) {});
  waitUntil([&] { return lesson->console().changes() > 0; });
  const serve::LessonSnapshot shown = lesson->snapshot();
  EXPECT_FALSE(shown.resuming);
  EXPECT_FALSE(lesson->resuming());
  EXPECT_TRUE(shown.registered()) << "its facts are its own again";
  lesson->console().interrupt(SIGTERM);
}

// One byte of the checksum of the record that holds the journal's middle byte, flipped.
std::string flippedInTheMiddle(std::string bytes) {
  std::size_t at = 10;
  for (;;) {
    const std::size_t length = static_cast<unsigned char>(bytes[at + 1]) | static_cast<unsigned char>(bytes[at + 2]) << 8;
    if (at + 3 + length + 4 > bytes.size() / 2) {
      bytes[at + 3 + length] ^= 0x10;
      return bytes;
    }
    at += 3 + length + 4;
  }
}

bool registered(const frame::LessonState& state) {
  return state.playerCount >= 1 && !state.players[1].classSection.empty();
}

// The same course with one mark of the screen changed: it checks as a journal, but the lesson went elsewhere.
std::string elsewhere(const std::string& bytes, int serial) {
  serve::JournalContents contents = serve::readJournal(bytes);
  std::string changed = serve::journalStart(headerOf(serial));
  bool markChanged = false;
  for (console::web::JournalRecord record : contents.course) {
    if (record.kind == console::web::JournalRecord::Kind::shown && !markChanged) {
      record.screen ^= 1;
      markChanged = true;
    }
    serve::appendRecord(record, changed);
  }
  return changed;
}

TEST(ResumedLessons, comeBackAsTheyStoodAndDamagedJournalsAreSetAsideAndNamed) {
  const StateWithJournals state;
  const fs::path& journals = state.journals;

  const LeftJournal playing = leftAfter(velmora_test::plannedStudent(), 3, 0.4);
  const LeftJournal pausing = leftAfter(velmora_test::pausingStudent(), 5, 0.6);
  const LeftJournal early = leftAfter(velmora_test::plannedStudent(), 9, 0.0);
  PlayedLesson next({}, nullptr, headerOf(5));
  next.play(velmora_test::pausingStudent());
  // The pausing lesson's journal ends in a record a power cut cut short: it resumes without it.
  std::string torn = pausing.bytes;
  for (const PlayedLesson::Write& later : next.writes) {
    if (later.bytes.size() > torn.size() + 5 && later.bytes.starts_with(torn)) {
      torn = later.bytes.substr(0, torn.size() + 5);
      break;
    }
  }
  ASSERT_GT(torn.size(), pausing.bytes.size());
  writeFile(journals / "1000000000000003.journal", playing.bytes);
  writeFile(journals / "1000000000000005.journal", torn);
  writeFile(journals / "1000000000000009.journal", early.bytes);

  const std::string other = leftAfter(velmora_test::plannedStudent(), 4, 0.5).bytes;
  const std::string flipped = flippedInTheMiddle(other);
  std::string anotherVersion = other;
  anotherVersion[8] = 2;
  const std::pair<const char*, std::string> damaged[] = {
      {"2000000000000001.journal", other.substr(0, 30)},
      {"2000000000000002.journal", flipped},
      {"2000000000000003.journal", anotherVersion},
      {"2000000000000004.journal", elsewhere(other, 4)},
      {"2000000000000005.journal", ""},
  };
  for (const auto& [name, bytes] : damaged) writeFile(journals / name, bytes);
  writeFile(journals / "2000000000000001.journal.new", "a rewrite the server left half done");

  Log log;
  std::string error;
  auto folder = JournalFolder::open(state.path(), log.say(), error);
  ASSERT_TRUE(folder) << error;
  const ScoresDrive drive;
  const fs::path& scores = drive.scores;

  const std::pair<const LeftJournal*, int> good[] = {{&playing, 3}, {&pausing, 5}, {&early, 9}};
  const auto resumeAll = [&](serve::LessonRegistry& registry, std::size_t expected) {
    EXPECT_EQ(registry.resume(), expected);
    for (const auto& [left, serial] : good) {
      if (!registered(left->write.state)) {
        // Nobody's work is in it: it ends at once, and takes nobody's place.
        waitUntil([&] { return !registry.find(headerOf(serial).lessonId); });
        EXPECT_FALSE(registry.find(headerOf(serial).lessonId)) << serial;
        continue;
      }
      const auto lesson = registry.find(headerOf(serial).lessonId);
      ASSERT_TRUE(lesson) << serial;
      waitUntil([&] { return lesson->console().picture() == left->write.picture; });
      const serve::LessonSnapshot now = lesson->snapshot();
      EXPECT_EQ(now.picture, left->write.picture) << serial;
      EXPECT_EQ(now.serial, serial);
      EXPECT_EQ(now.itemNumber, left->write.state.itemNumber) << serial;
      EXPECT_EQ(now.score, left->write.state.players[1].score) << serial;
      EXPECT_EQ(now.loginName, left->write.state.players[1].loginName) << serial;
    }
  };
  {
    serve::LessonRegistry registry({.drives = drive.drives, .web = {}, .journals = folder.get()});
    resumeAll(registry, 4);  // three good ones and one that replays elsewhere
    waitUntil([&] { return !registry.find(headerOf(4).lessonId); });
    EXPECT_FALSE(registry.find(headerOf(4).lessonId)) << "the journal that replays elsewhere ends its lesson";
    EXPECT_EQ(registry.open().lesson->serial(), 10) << "new lessons count on from the resumed ones";
    EXPECT_EQ(modeOf(journals), 0700u);

    // Each damaged one is named in the log and kept aside; nothing else of them is left.
    for (const auto& [name, bytes] : damaged) {
      EXPECT_EQ(log.saying(name).size(), 1u) << name;
      EXPECT_EQ(velmora_test::fileBytes(journals / "damaged" / name), bytes) << name;
      EXPECT_FALSE(fs::exists(journals / name)) << name;
    }
    EXPECT_EQ(log.saying("nothing of it resumes").size(), std::size(damaged));
    EXPECT_FALSE(fs::exists(journals / "2000000000000001.journal.new"));
    for (const std::string& line : log.lines) EXPECT_EQ(line.find("aaaaaaaa"), std::string::npos) << "no lesson id";

    // The server stops: the registered lessons write their files, and every journal stays for the restart.
    registry.stopAll(SIGTERM);
    registry.waitUntilEmpty();
  }
  std::set<std::string> expectedFiles;
  for (const auto& [left, serial] : good) {
    const frame::LessonState& at = left->write.state;
    if (!registered(at)) continue;
    expectedFiles.insert(at.players[1].classSection.substr(2) + at.players[1].loginName.substr(0, 6) + ".GN1");
    const auto name = "100000000000000" + std::to_string(serial) + ".journal";
    const serve::JournalContents kept = serve::readJournal(velmora_test::fileBytes(journals / name));
    EXPECT_EQ(kept.damage, "") << name;
    EXPECT_TRUE(kept.savedAtStop) << name;
    EXPECT_EQ(modeOf(journals / name), 0600u) << name;
  }
  ASSERT_TRUE(registered(playing.write.state));
  const auto files = velmora_test::pathsUnder(scores);
  EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), expectedFiles);
  const auto written = velmora_test::folderSnapshot(scores);

  // Started again, and no page comes back: the lessons end as at a hang-up, and
  // what the stop wrote stands, not written again.
  {
    serve::LessonRegistry registry({.drives = drive.drives, .web = {}, .journals = folder.get()});
    resumeAll(registry, 3);  // the two registered ones and the new one, which ends at once
  }
  EXPECT_EQ(velmora_test::folderSnapshot(scores), written);
  EXPECT_EQ(velmora_test::pathsUnder(journals), (std::vector<std::string>{"damaged", "damaged/2000000000000001.journal",
                                                                           "damaged/2000000000000002.journal",
                                                                           "damaged/2000000000000003.journal",
                                                                           "damaged/2000000000000004.journal",
                                                                           "damaged/2000000000000005.journal",
                                                                           "screens.board"}));
}

// A link planted where damaged journals go is not followed: the students' names stay in the server's folder.
TEST(ResumedLessons, aDamagedJournalIsNeverSetAsideThroughAPlantedLink) {
  const StateWithJournals state;
  const fs::path& journals = state.journals;
  const fs::path planted = state.path() / "planted";
  fs::create_directory(planted);
  fs::create_directory_symlink(planted, journals / "damaged");
  writeFile(journals / "3000000000000001.journal", "no journal at all");

  Log log;
  std::string error;
  const auto folder = JournalFolder::open(state.path(), log.say(), error);
  ASSERT_TRUE(folder) << error;
  EXPECT_TRUE(folder->leftBehind().empty());
  EXPECT_EQ(log.saying("cannot be set aside").size(), 1u);
  EXPECT_TRUE(fs::is_empty(planted));
  EXPECT_EQ(velmora_test::fileBytes(journals / "3000000000000001.journal"), "no journal at all");
}

// Kept open, and opened for each write as beyond the journals the limit of open files keeps open.
class FullDisk : public testing::TestWithParam<std::size_t> {};

TEST_P(FullDisk, thatFreesUpAgainLosesNoRecordAndLeavesNoGarbage) {
  const std::size_t keptOpen = GetParam();
  const std::string report = velmora_test::inChildProcess([keptOpen]() -> std::string {
    TemporaryFolder state;
    // A small file system of this process's own, which the test fills and then frees.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", state.path().c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0)
      return "skip";
    Log log;
    std::string error;
    const auto folder = JournalFolder::open(state.path(), log.say(), error);
    if (!folder) return error;
    folder->keepOpenAtMost(keptOpen);
    const auto journal = folder->create("0011223344556677", velmora_test::testHeader);
    const fs::path filler = state.path() / "filler";
    int waits = 0;
    std::string failures;
    const velmora_test::Student planned = velmora_test::plannedStudent();
    PlayedLesson played({}, journal.get());
    played.play([&](const velmora_test::ScreenPicture& screen, bool forKey) {
      if (++waits == 40) {
        // Full to the last byte: the journal's next writes fail, some part-way.
        std::FILE* file = std::fopen(filler.c_str(), "wb");
        const std::string block(512, 'x');
        while (std::fwrite(block.data(), 1, block.size(), file) == block.size() && std::fflush(file) == 0) {
        }
        std::fclose(file);
      } else if (waits == 400) {
        fs::remove(filler);
      }
      return planned(screen, forKey);
    });
    const fs::path file = state.path() / "journals" / "0011223344556677.journal";
    if (velmora_test::fileBytes(file) != played.writes.back().bytes) failures += "the journal is not the course as written; ";
    if (log.saying("cannot be written").size() != 1) failures += "the failure is not said once; ";
    if (log.saying("is written again").size() != 1) failures += "the recovery is not said once; ";
    if (log.saying("given up").size() != 0) failures += "the journal was given up; ";
    return failures;
  });
  if (report == "skip") GTEST_SKIP() << "cannot mount a small file system here";
  EXPECT_EQ(report, "");
}

INSTANTIATE_TEST_SUITE_P(LessonJournal, FullDisk, testing::Values(SIZE_MAX, 0),
                         [](const testing::TestParamInfo<std::size_t>& param) {
                           return std::string(param.param == 0 ? "openedForEachWrite" : "keptOpen");
                         });

serve::JournalHeader headerOfLesson(int serial) {
  serve::JournalHeader header = velmora_test::testHeader;
  header.serial = serial;
  char id[33];
  std::snprintf(id, sizeof id, "%032x", serial);
  header.lessonId = id;
  return header;
}

// A lesson's next records, different for each lesson and each round.
std::vector<console::web::JournalRecord> roundOf(int lesson, int round) {
  using console::web::JournalRecord;
  const console::Steps step = 1000 * round + lesson;
  std::vector<JournalRecord> records = {recordOf(JournalRecord::Kind::keys, step,
                                                 {console::Keystroke::of(static_cast<unsigned char>('A' + round % 26))}),
                                        recordOf(JournalRecord::Kind::shown, step + 1)};
  records.back().screen = static_cast<std::uint32_t>(lesson * 7 + round);
  return records;
}

// Many more lessons than their journals the limit of open files keeps open, on
// threads of their own as in the hall: each journal is whole, record for record,
// however often others' writes closed its file, and every one resumes and goes on.
TEST(LessonJournal, moreLessonsThanJournalsKeptOpenWriteEachWholeAndResume) {
  const std::string report = velmora_test::inChildProcess([]() -> std::string {
    constexpr int lessons = 100;
    constexpr int threads = 4;
    constexpr int rounds = 12;
    constexpr std::size_t keptOpen = 16;
    using console::web::JournalRecord;
    TemporaryFolder state;
    Log log;
    std::string error;
    auto folder = JournalFolder::open(state.path(), log.say(), error);
    if (!folder) return error;
    folder->keepOpenAtMost(keptOpen);
    // Far fewer than the lessons: a journal kept open by each would run out.
    const rlimit small{64, 64};
    if (setrlimit(RLIMIT_NOFILE, &small) != 0) return "cannot lower the limit of open files";
    std::vector<std::unique_ptr<serve::LessonJournal>> journals;
    std::vector<std::string> expected;
    for (int i = 0; i < lessons; ++i) {
      char stem[17];
      std::snprintf(stem, sizeof stem, "%016x", i + 1);
      journals.push_back(folder->create(stem, headerOfLesson(i + 1)));
      expected.push_back(serve::journalStart(headerOfLesson(i + 1)));
    }
    const auto play = [&](int thread, int from, int to) {
      for (int i = thread; i < lessons; i += threads) {
        for (int round = from; round < to; ++round) {
          std::vector<JournalRecord> records = round == 0 ? std::vector{recordOf(JournalRecord::Kind::runStart, 0)} : roundOf(i, round);
          if (round == 0) journals[i]->runStarts(records.front());
          for (const JournalRecord& record : records) {
            if (round != 0) journals[i]->append(record);
            serve::appendRecord(record, expected[i]);
          }
          journals[i]->flush();
        }
      }
    };
    const auto inThreads = [&](int from, int to) {
      std::vector<std::thread> running;
      for (int t = 0; t < threads; ++t) running.emplace_back(play, t, from, to);
      for (auto& thread : running) thread.join();
    };
    // Round by round across the lessons, so that each write finds most files closed.
    for (int round = 0; round < rounds; ++round) inThreads(round, round + 1);
    std::string failures;
    if (folder->openJournals().open() > keptOpen) failures += "more journals open than kept; ";
    const auto check = [&](const char* when) {
      for (int i = 0; i < lessons; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "%016x.journal", i + 1);
        if (velmora_test::fileBytes(state.path() / "journals" / name) != expected[i])
          failures += std::string(when) + ": journal " + name + " is not what its lesson wrote; ";
      }
    };
    check("written");
    // The server stops and comes back: each journal resumes, and goes on where it ended.
    journals.clear();
    folder.reset();
    folder = JournalFolder::open(state.path(), log.say(), error);
    if (!folder) return failures + error;
    folder->keepOpenAtMost(keptOpen);
    auto left = folder->leftBehind();
    if (left.size() != lessons) failures += std::to_string(left.size()) + " journals resume; ";
    journals.resize(lessons);
    for (auto& journal : left) journals[journal.contents.header.serial - 1] = folder->reopen(journal);
    if (std::count(journals.begin(), journals.end(), nullptr) != 0) return failures + "a journal does not reopen";
    inThreads(rounds, rounds + 2);
    check("resumed");
    if (!log.saying("cannot be written").empty()) failures += "a write failed: " + log.saying("cannot be written").front() + "; ";
    return failures;
  });
  EXPECT_EQ(report, "");
}

TEST(ResumedLessons, aZeroTailIsTheJournalsEndAndOfSeveralCopiesTheFurthestResumes) {
  const StateWithJournals state;
  const fs::path& journals = state.journals;
  const LeftJournal playing = leftAfter(velmora_test::plannedStudent(), 3, 0.4);
  const LeftJournal earlier = leftAfter(velmora_test::plannedStudent(), 3, 0.2);
  // A power cut left a block of zeros at the end; a copy of it stands beside it, and one from earlier.
  writeFile(journals / "1000000000000003.journal", playing.bytes + std::string(4096, '\0'));
  writeFile(journals / "3000000000000001.journal", earlier.bytes);
  writeFile(journals / "3000000000000002.journal", playing.bytes);
  // A whole record after a bad one is damage, not a torn tail.
  std::string bad = playing.bytes;
  bad[bad.size() / 2] ^= 0x40;
  EXPECT_NE(serve::readJournal(bad).damage, "");
  std::string zeroedTail = playing.bytes;
  std::fill(zeroedTail.end() - 30, zeroedTail.end(), '\0');
  EXPECT_EQ(serve::readJournal(zeroedTail).damage, "") << "zeros over the last record";

  Log log;
  std::string error;
  auto folder = JournalFolder::open(state.path(), log.say(), error);
  ASSERT_TRUE(folder) << error;
  const ScoresDrive drive;
  serve::LessonRegistry registry({.drives = drive.drives, .web = {}, .maxLessons = 1, .journals = folder.get()});
  ASSERT_EQ(registry.resume(), 1u);
  const auto lesson = registry.find(headerOf(3).lessonId);
  ASSERT_TRUE(lesson);
  waitUntil([&] { return lesson->console().picture() == playing.write.picture; });
  EXPECT_EQ(lesson->snapshot().picture, playing.write.picture);
  EXPECT_EQ(lesson->snapshot().itemNumber, playing.write.state.itemNumber);
  EXPECT_EQ(log.saying("nothing of it resumes").size(), 2u);
  const auto copies = log.saying("which goes further");
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(std::count_if(copies.begin(), copies.end(),
                          [](const std::string& line) { return line.find("3000000000000001.journal is a copy") != std::string::npos; }),
            1)
      << "the earlier copy is set aside";
  const auto left = velmora_test::pathsUnder(journals);
  EXPECT_EQ(left.size(), 5u) << "one journal resumes, two copies lie in damaged/, beside the board of screens";
  for (const std::string& name : left) {
    if (!name.ends_with(".journal") || name.starts_with("damaged")) continue;
    EXPECT_EQ(velmora_test::fileBytes(journals / name).substr(0, playing.bytes.size()), playing.bytes) << "the zeros are cut off";
  }
  // Its page has not come back: a new student gets the one place.
  EXPECT_TRUE(registry.open().lesson) << "a resumed lesson without its page keeps no new student out";
  EXPECT_FALSE(registry.open().lesson);
}

}  // namespace

// A disk whose syncs the test makes fail, and holds, at will.
class FailingDisk {
 public:
  int sync(const char* how) {
    std::unique_lock lock(mutex_);
    const std::size_t number = syncs_.size();
    syncs_.push_back(how);
    changed_.notify_all();
    changed_.wait(lock, [&] { return number < heldFrom_; });
    return failing_ ? EIO : 0;
  }
  void fail(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
  }
  void hold(bool held) { holdFrom(held ? 0 : std::numeric_limits<std::size_t>::max()); }
  // Lets the syncs before the given one return; holds it and those after it.
  void holdFrom(std::size_t number) {
    {
      std::lock_guard lock(mutex_);
      heldFrom_ = number;
    }
    changed_.notify_all();
  }
  void forget() {
    std::lock_guard lock(mutex_);
    syncs_.clear();
  }
  // How the syncs so far were made, once one was made so.
  std::vector<std::string> afterOne(const std::string& how) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return std::find(syncs_.begin(), syncs_.end(), how) != syncs_.end(); });
    return syncs_;
  }
  // How the syncs so far were made, once there are that many.
  std::vector<std::string> after(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return syncs_.size() >= count; });
    return syncs_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> syncs_;
  bool failing_ = false;
  std::size_t heldFrom_ = std::numeric_limits<std::size_t>::max();
};

// Two lessons' journals, their runs begun, in a folder whose syncs go to a failing disk.
struct TwoJournalsOnADisk {
  explicit TwoJournalsOnADisk(std::chrono::milliseconds syncEachWithin, std::size_t syncers = 16) {
    std::string error;
    folder = JournalFolder::open(state.path(), log.say(), error,
                                 {.syncWithin = 0ms,
                                  .syncEachWithin = syncEachWithin,
                                  .syncers = syncers,
                                  .syncFile = [this](int) { return disk.sync("file"); },
                                  .syncFileSystem = [this](int) { return disk.sync("file system"); }});
    if (!folder) throw std::runtime_error(error);
    serve::JournalHeader second = velmora_test::testHeader;
    second.serial = 2;
    a = folder->create("0011223344556677", velmora_test::testHeader);
    b = folder->create("8899aabbccddeeff", second);
    a->runStarts(recordOf(console::web::JournalRecord::Kind::runStart, 0));
    b->runStarts(recordOf(console::web::JournalRecord::Kind::runStart, 0));
    // The tests count the syncs of the keys typed from here on.
    disk.forget();
  }

  // A key typed in the lesson of that journal, written at once.
  void key(serve::LessonJournal& journal) {
    journal.append(recordOf(console::web::JournalRecord::Kind::keys, ++step, {{'Q', 0x10}}));
    journal.flush();
  }

  TemporaryFolder state;
  Log log;
  FailingDisk disk;
  console::Steps step = 0;
  std::unique_ptr<JournalFolder> folder;
  std::unique_ptr<serve::LessonJournal> a;
  std::unique_ptr<serve::LessonJournal> b;
};

TEST(LessonJournal, aSyncThatFailsIsSaidOnceAndAgainOnceSyncsWork) {
  using console::web::JournalRecord;
  TwoJournalsOnADisk two(10s);
  auto& [state, log, disk, step, folder, a, b] = two;
  const auto key = [&](serve::LessonJournal& journal) { two.key(journal); };
  const auto failures = [&] { return log.saying("cannot be brought to disk").size(); };
  const auto recoveries = [&] { return log.saying("are brought to disk again").size(); };

  key(*a);
  EXPECT_EQ(disk.after(1), std::vector<std::string>{"file"});
  EXPECT_EQ(failures(), 0u);
  disk.fail(true);
  key(*a);
  disk.after(2);
  // Every failing sync after the first is the same news: said once, whichever sync it was.
  disk.hold(true);
  key(*a);
  disk.after(3);
  key(*a);
  key(*b);
  disk.hold(false);
  const std::vector<std::string> round = disk.after(5);
  EXPECT_EQ(std::vector<std::string>(round.begin() + 3, round.end()), std::vector<std::string>(2, "file"))
      << "two journals in one round: each synced by itself, not their whole file system";
  key(*b);
  disk.after(6);
  const std::string folderPath = (state.path() / "journals").string();
  EXPECT_EQ(log.saying("cannot be brought to disk"),
            std::vector<std::string>{"the lesson journals in " + folderPath +
                                     " cannot be brought to disk: Input/output error; the lessons go on, and a power cut "
                                     "may lose their last keys"});
  disk.fail(false);
  key(*a);
  disk.after(7);
  key(*b);
  disk.after(8);
  EXPECT_EQ(log.saying("are brought to disk again"),
            std::vector<std::string>{"the lesson journals in " + folderPath + " are brought to disk again"});
  // Failing again is news again; so is the stop's own sync.
  disk.fail(true);
  a->keep(true);
  EXPECT_EQ(disk.after(9).size(), 9u);
  EXPECT_EQ(failures(), 2u);
  EXPECT_EQ(recoveries(), 1u);
  disk.fail(false);
  b->keep(true);
  disk.after(10);
  EXPECT_EQ(recoveries(), 2u);
  // The journals are whole and kept however the syncs went.
  for (const char* name : {"0011223344556677.journal", "8899aabbccddeeff.journal"}) {
    const serve::JournalContents kept = serve::readJournal(velmora_test::fileBytes(state.path() / "journals" / name));
    EXPECT_EQ(kept.damage, "") << name;
    EXPECT_TRUE(kept.savedAtStop) << name;
  }
  EXPECT_EQ(log.lines.size(), 4u);
}

// Journals whose syncs take longer than their round has are brought to disk with their file system, once.
TEST(LessonJournal, syncsNotDoneInTimeGiveWayToOneOfTheFileSystem) {
  using console::web::JournalRecord;
  TwoJournalsOnADisk two(0ms);
  auto& [state, log, disk, step, folder, a, b] = two;
  const auto key = [&](serve::LessonJournal& journal) { two.key(journal); };
  // While a first round of one journal is held, both journals ask: the next round has the two.
  disk.hold(true);
  key(*a);
  disk.after(1);
  key(*a);
  key(*b);
  disk.holdFrom(1);
  const std::vector<std::string> held = disk.afterOne("file system");
  EXPECT_EQ(std::count(held.begin(), held.end(), "file system"), 1);
  EXPECT_LE(std::count(held.begin(), held.end(), "file"), 3);
  disk.hold(false);
  a->keep(true);
  const std::vector<std::string> all = disk.after(held.size() + 1);
  EXPECT_EQ(std::count(all.begin(), all.end(), "file system"), 1) << "the next round waits for the one held";
  EXPECT_EQ(all.back(), "file");
  b->keep(true);
  EXPECT_EQ(log.lines.size(), 0u);
}

TEST(LessonJournal, aRoundOfMoreJournalsThanSyncersIsOneSyncOfTheFileSystem) {
  TwoJournalsOnADisk two(10s, 1);
  auto& [state, log, disk, step, folder, a, b] = two;
  // A first round of one is held while both journals ask: the next round has the two.
  disk.hold(true);
  two.key(*a);
  EXPECT_EQ(disk.after(1), std::vector<std::string>{"file"});
  two.key(*a);
  two.key(*b);
  disk.hold(false);
  EXPECT_EQ(disk.after(2), (std::vector<std::string>{"file", "file system"}));
  a->keep(true);
  b->keep(true);
  EXPECT_EQ(log.lines.size(), 0u);
}

// A run's new journal and a resumed one are brought to disk as they start:
// their failing syncs are the same news as the others', and cost no journal.
TEST(LessonJournal, syncsFailingAsRunsStartOrResumeAreSaidOnceAndKeepTheirJournals) {
  using console::web::JournalRecord;
  StateWithJournals state;
  const JournalRecord start = recordOf(JournalRecord::Kind::runStart, 0);
  std::string left = serve::journalStart(headerOf(3));
  serve::appendRecord(start, left);
  writeFile(state.journals / "3000000000000001.journal", left);
  Log log;
  FailingDisk disk;
  disk.fail(true);
  std::string error;
  const auto folder = JournalFolder::open(state.path(), log.say(), error,
                                          {.syncFile = [&disk](int) { return disk.sync("file"); },
                                           .syncFileSystem = [&disk](int) { return disk.sync("file system"); }});
  ASSERT_TRUE(folder) << error;
  std::vector<JournalFolder::LeftBehind> found = folder->leftBehind();
  ASSERT_EQ(found.size(), 1u);
  const auto resumed = folder->reopen(found.front());
  ASSERT_TRUE(resumed) << "written on, though not brought to disk";
  const auto a = folder->create("0011223344556677", headerOf(1));
  const auto b = folder->create("8899aabbccddeeff", headerOf(2));
  a->runStarts(start);
  b->runStarts(start);
  EXPECT_EQ(disk.after(3), std::vector<std::string>(3, "file"));
  const std::string folderPath = state.journals.string();
  EXPECT_EQ(log.lines, std::vector<std::string>{"the lesson journals in " + folderPath +
                                                " cannot be brought to disk: Input/output error; the lessons go on, and a "
                                                "power cut may lose their last keys"});
  disk.fail(false);
  const JournalRecord again = recordOf(JournalRecord::Kind::runStart, 500);
  a->runStarts(again);
  b->runStarts(again);
  EXPECT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines.back(), "the lesson journals in " + folderPath + " are brought to disk again");
  for (const char* name : {"0011223344556677.journal", "8899aabbccddeeff.journal"})
    EXPECT_EQ(serve::readJournal(velmora_test::fileBytes(state.journals / name)).course, std::vector<JournalRecord>{again})
        << name;
  EXPECT_TRUE(a->working() && b->working() && resumed->working());
  EXPECT_EQ(velmora_test::fileBytes(state.journals / "3000000000000001.journal"), left) << "not set aside";
}

TEST(ResumedLessons, ofSeveralCopiesEachThatDoesNotReplayGivesWayToTheNextFurthest) {
  TemporaryFolder state;
  const fs::path journals = state.path() / "journals";
  fs::create_directory(journals, state.path());
  fs::permissions(journals, fs::perms(0700));
  const LeftJournal furthest = leftAfter(velmora_test::plannedStudent(), 3, 0.6);
  const LeftJournal further = leftAfter(velmora_test::plannedStudent(), 3, 0.5);
  const LeftJournal playing = leftAfter(velmora_test::plannedStudent(), 3, 0.4);
  const LeftJournal earlier = leftAfter(velmora_test::plannedStudent(), 3, 0.2);
  // The two copies that go furthest went elsewhere; of the two that replay, the further resumes.
  const std::string astray = elsewhere(furthest.bytes, 3);
  writeFile(journals / "4000000000000001.journal", earlier.bytes);
  writeFile(journals / "4000000000000002.journal", astray);
  writeFile(journals / "4000000000000003.journal", playing.bytes);
  writeFile(journals / "4000000000000004.journal", elsewhere(further.bytes, 3));

  Log log;
  std::string error;
  auto folder = JournalFolder::open(state.path(), log.say(), error);
  ASSERT_TRUE(folder) << error;
  velmora_test::Scenario drive;  // for its temporary folder
  fs::create_directories(drive.driveFolder() / "USER_PRG" / "SCORES");
  frame::DosDrives drives;
  drives.map('M', drive.driveFolder());
  serve::LessonRegistry registry({.drives = drives, .web = {}, .journals = folder.get()});
  ASSERT_EQ(registry.resume(), 1u);
  const auto lesson = registry.find(headerOf(3).lessonId);
  ASSERT_TRUE(lesson);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (lesson->console().picture() != playing.write.picture && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  const serve::LessonSnapshot now = lesson->snapshot();
  EXPECT_EQ(now.picture, playing.write.picture);
  EXPECT_EQ(now.itemNumber, playing.write.state.itemNumber);
  EXPECT_EQ(now.score, playing.write.state.players[1].score);
  EXPECT_FALSE(now.ended);

  const std::string resumed = (journals / "4000000000000003.journal").string();
  EXPECT_EQ(log.saying("4000000000000002.journal does not replay").size(), 1u);
  EXPECT_EQ(log.saying("4000000000000004.journal does not replay").size(), 1u);
  EXPECT_EQ(log.saying("4000000000000001.journal is a copy of the lesson journal " + resumed + ", which goes further").size(),
            1u);
  EXPECT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(velmora_test::pathsUnder(journals),
            (std::vector<std::string>{"4000000000000003.journal", "damaged", "damaged/4000000000000001.journal",
                                      "damaged/4000000000000002.journal", "damaged/4000000000000004.journal",
                                      "screens.board"}));
  EXPECT_EQ(velmora_test::fileBytes(journals / "damaged" / "4000000000000002.journal"), astray) << "kept as it was";

  // It goes on from the copy that replayed, in that copy's file.
  registry.stopAll(SIGTERM);
  registry.waitUntilEmpty();
  const serve::JournalContents kept = serve::readJournal(velmora_test::fileBytes(journals / "4000000000000003.journal"));
  EXPECT_EQ(kept.damage, "");
  EXPECT_TRUE(kept.savedAtStop);
}
