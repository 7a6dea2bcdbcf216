// The board the lessons note their screens on between their journals' writes:
// its slots through a note cut off half-written and a slot handed on, and a
// journal whose last screen is on the board when its server is killed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/host/file_calls.h"
#include "drive_files.h"
#include "journal_fixtures.h"
#include "played_lesson.h"
#include "scratch_folder.h"
#include "serve/journal/journal_folder.h"
#include "serve/journal/screen_board.h"

namespace {

namespace fs = std::filesystem;
using console::web::JournalRecord;
using serve::ScreenBoard;
using velmora_test::writeFile;
using Log = velmora_test::JournalLog;

constexpr const char* boardName = "screens.board";

struct Folder : velmora_test::ScratchFolder {
  Folder() : ScratchFolder("velmora-board") {}
  std::map<std::uint64_t, ScreenBoard::Note> read(const char* name = boardName) const {
    return ScreenBoard::read(console::openFolder(path()).get(), name);
  }
};


TEST(ScreenBoard, keepsEachSlotsNewestWholeNoteThroughACutOffNoteAndAHandOver) {
  const Folder folder;
  std::string error;
  const auto board = ScreenBoard::make(console::openFolder(folder.path()).get(), boardName, 2, error);
  ASSERT_TRUE(board) << error;
  auto a = board->take();
  auto b = board->take();
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(board->take()) << "two slots only";

  const ScreenBoard::Note first{0x1111111111111111, 100, 7, 0xAAAA};
  const ScreenBoard::Note second{0x1111111111111111, 120, 9, 0xBBBB};
  const ScreenBoard::Note other{0x2222222222222222, 300, 40, 0xCCCC};
  a->note(first);
  a->note(second);
  b->note(other);
  using Notes = std::map<std::uint64_t, ScreenBoard::Note>;
  EXPECT_EQ(folder.read(), (Notes{{first.journal, second}, {other.journal, other}}));

  // A server killed while it wrote the newer half: its older half stands.
  const fs::path file = folder.path() / boardName;
  const std::string bytes = velmora_test::fileBytes(file);
  std::string cut = bytes;
  const std::size_t at = cut.find(std::string("\x78\x00\x00\x00", 4));  // the length 120, in the newer half only
  ASSERT_NE(at, std::string::npos);
  cut[at + 8] ^= 0x01;
  writeFile(file, cut);
  EXPECT_EQ(folder.read(), (Notes{{first.journal, first}, {other.journal, other}}));
  writeFile(file, bytes);

  // Given back, a slot names nobody; its next lesson's notes win over the last one's.
  a.reset();
  EXPECT_EQ(folder.read(), (Notes{{other.journal, other}}));
  const auto c = board->take();
  ASSERT_TRUE(c);
  const ScreenBoard::Note third{0x3333333333333333, 50, 3, 0xDDDD};
  c->note(third);
  EXPECT_EQ(folder.read(), (Notes{{third.journal, third}, {other.journal, other}}));

  // Anything else is no board.
  for (const std::string& junk : {std::string(), std::string("VELMORAB"), std::string(4096, 'x')}) {
    writeFile(folder.path() / "junk.board", junk);
    EXPECT_TRUE(folder.read("junk.board").empty());
  }
  EXPECT_TRUE(folder.read("missing.board").empty());
}


JournalRecord recordOf(JournalRecord::Kind kind, console::Steps step, std::uint32_t screen = 0) {
  JournalRecord record = velmora_test::recordOf(kind, step);
  record.screen = screen;
  if (kind == JournalRecord::Kind::keys) record.keys = {{'S', 0x1F}};
  return record;
}

// What a server that comes back makes of the journals' folder as it stands now,
// as if the server had been killed: the course it resumes, and the journal file then.
struct AfterAKill {
  std::vector<JournalRecord> course;
  std::vector<JournalRecord> written;
};

AfterAKill afterAKill(const fs::path& journals) {
  const velmora_test::ScratchFolder copy("velmora-board-copy");
  fs::copy(journals, copy.path() / "journals");
  Log log;
  std::string error;
  const auto folder = serve::JournalFolder::open(copy.path(), log.say(), error);
  if (!folder) return {};
  const auto left = folder->leftBehind();
  if (left.size() != 1) return {};
  return {left.front().contents.course,
          serve::readJournal(velmora_test::fileBytes(copy.path() / "journals" / left.front().name)).course};
}

TEST(LessonJournal, aScreenOnTheBoardResumesWithItsJournalWhileTheJournalEndsWhereItDidThen) {
  const velmora_test::ScratchFolder state("velmora-board-state");
  Log log;
  std::string error;
  const auto folder = serve::JournalFolder::open(state.path(), log.say(), error);
  ASSERT_TRUE(folder) << error;
  folder->noteScreensOnBoard(4);
  const fs::path journals = state.path() / "journals";
  const fs::path file = journals / "0011223344556677.journal";
  const auto journal = folder->create("0011223344556677", velmora_test::testHeader);
  const JournalRecord start = recordOf(JournalRecord::Kind::runStart, 0);
  const JournalRecord keys = recordOf(JournalRecord::Kind::keys, 100);
  journal->runStarts(start);
  journal->append(keys);
  journal->flush();

  // A screen alone is a note on the board, not a write; killed now, the lesson resumes on it.
  const std::size_t length = velmora_test::fileBytes(file).size();
  const JournalRecord screen = recordOf(JournalRecord::Kind::shown, 101, 0xABCD);
  journal->shown(screen);
  journal->flush();
  EXPECT_EQ(velmora_test::fileBytes(file).size(), length) << "nothing written for the screen";
  const AfterAKill killed = afterAKill(journals);
  EXPECT_EQ(killed.course, (std::vector<JournalRecord>{start, keys, screen}));
  EXPECT_EQ(killed.written, killed.course) << "the note is in the journal before a new board starts";

  // The page's place written after it: the note follows the journal's new end.
  journal->placeAt({"PC07", "192.0.2.7", ""});
  journal->flush();
  EXPECT_GT(velmora_test::fileBytes(file).size(), length);
  EXPECT_EQ(afterAKill(journals).course, (std::vector<JournalRecord>{start, keys, screen}));

  // A key after it, on the same screen: the journal goes further without the note.
  const JournalRecord later = recordOf(JournalRecord::Kind::keys, 150);
  journal->append(later);
  journal->flush();
  EXPECT_EQ(afterAKill(journals).course, (std::vector<JournalRecord>{start, keys, later}));

  // With other records waiting, the screen goes into the journal after them.
  const JournalRecord more = recordOf(JournalRecord::Kind::keys, 160);
  const JournalRecord shownThen = recordOf(JournalRecord::Kind::shown, 160, 0x1234);
  journal->append(more);
  journal->shown(shownThen);
  journal->flush();
  EXPECT_EQ(serve::readJournal(velmora_test::fileBytes(file)).course,
            (std::vector<JournalRecord>{start, keys, later, more, shownThen}));

  // The server stops: the board's screen goes into the journal, before its stop.
  const JournalRecord last = recordOf(JournalRecord::Kind::shown, 170, 0x5678);
  journal->shown(last);
  journal->flush();
  journal->keep(true);
  const serve::JournalContents kept = serve::readJournal(velmora_test::fileBytes(file));
  EXPECT_EQ(kept.course.back(), last);
  EXPECT_TRUE(kept.savedAtStop);

  // A new run's journal holds nothing of the last run's notes.
  const JournalRecord again = recordOf(JournalRecord::Kind::runStart, 500);
  journal->runStarts(again);
  EXPECT_EQ(afterAKill(journals).course, std::vector<JournalRecord>{again});
  EXPECT_TRUE(log.lines.empty());
}

TEST(LessonJournal, aBoardThatCannotBeMadeIsSaidOnceAndTheScreensGoIntoTheJournals) {
  const velmora_test::ScratchFolder state("velmora-board-state");
  const fs::path journals = state.path() / "journals";
  fs::create_directory(journals);
  fs::permissions(journals, fs::perms(0700));
  // A link planted at the board's name is not written through.
  const fs::path elsewhere = state.path() / "elsewhere";
  writeFile(elsewhere, "not the server's");
  fs::create_symlink(elsewhere, journals / boardName);
  Log log;
  std::string error;
  const auto folder = serve::JournalFolder::open(state.path(), log.say(), error);
  ASSERT_TRUE(folder) << error;
  EXPECT_TRUE(folder->leftBehind().empty());
  folder->noteScreensOnBoard(4);
  EXPECT_EQ(velmora_test::fileBytes(elsewhere), "not the server's");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines.front(), "the board of screens " + (journals / boardName).string() +
                                   " cannot be made: Too many levels of symbolic links; the lessons note their screens in their journals");

  const auto journal = folder->create("0011223344556677", velmora_test::testHeader);
  const JournalRecord start = recordOf(JournalRecord::Kind::runStart, 0);
  const JournalRecord screen = recordOf(JournalRecord::Kind::shown, 10, 0xABCD);
  journal->runStarts(start);
  journal->shown(screen);
  journal->flush();
  EXPECT_EQ(serve::readJournal(velmora_test::fileBytes(journals / "0011223344556677.journal")).course,
            (std::vector<JournalRecord>{start, screen}));
  EXPECT_EQ(log.lines.size(), 1u);
}

}  // namespace
