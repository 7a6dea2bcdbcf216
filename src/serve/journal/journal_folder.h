#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "console/host/guarded_file.h"
#include "serve/journal/journal_file.h"
#include "serve/journal/open_journals.h"
#include "serve/journal/screen_board.h"

namespace serve {

class LessonJournal;

// A journal's open file, kept by its lesson while the open journals keep it;
// the syncing threads hold it only while they sync it.
class JournalFile {
 public:
  explicit JournalFile(console::FileDescriptor fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }

 private:
  const console::FileDescriptor fd_;
};

struct JournalFolderSettings {
  // A key is on disk this long after the lesson took it, at most (and the time a sync takes).
  std::chrono::milliseconds syncWithin{50};
  // Of that, the time the journals that asked have to be synced each by itself, side by side;
  // those not done by then are brought to disk with their whole file system.
  std::chrono::milliseconds syncEachWithin{25};
  // The threads that sync them side by side, so that the file system commits theirs together;
  // a round of more journals than these syncs their whole file system.
  std::size_t syncers = 16;
  // A journal larger than this is not read: no lesson writes one.
  std::size_t largestJournal = 16 * 1024 * 1024;
  // How one journal, and the file system of several, are brought to disk: 0 or the errno. The
  // host's syncData and syncFileSystemOf unless given (a failing disk, in a test).
  std::function<int(int descriptor)> syncFile{};
  std::function<int(int folder)> syncFileSystem{};
  // How a lesson makes the calls of its new run's start, which wait for the disk (the whole journal
  // written and brought to disk, then renamed): in the server on a thread of their own while the
  // lesson waits, so that the other lessons of its thread go on; made in place unless given.
  std::function<void(const std::function<void()>& calls)> callAway{};
};

// The folder `journals/` of the server's state folder: a journal per served
// lesson, mode 0600 in a folder of mode 0700, locked for one server at a time.
// The lessons write their journals; a thread of its own brings what
// they wrote to disk, many journals in one round, so that a key reaches the
// disk within `syncWithin` of being written without a disk write per key.
// The screens the lessons' waits begin on, when nothing else is to be
// written, are noted on a board beside the journals (ScreenBoard), without a
// write of their own; the journals' files change only for what must reach the
// disk, and a round brings those to disk.
class JournalFolder {
 public:
  using Say = std::function<void(const std::string&)>;

  // Makes and locks the folder; nullptr, with `error` set to one line, when that fails.
  static std::unique_ptr<JournalFolder> open(const std::filesystem::path& stateFolder, Say say, std::string& error,
                                             JournalFolderSettings settings = {});
  ~JournalFolder();
  JournalFolder(const JournalFolder&) = delete;
  JournalFolder& operator=(const JournalFolder&) = delete;

  struct LeftBehind {
    std::string name;
    JournalContents contents;
    // The other copies of the lesson's journal (a backup put back, a copy beside
    // it), the furthest first: each is tried in turn should the one before not replay.
    std::vector<LeftBehind> copies;
  };
  // The journals of the lessons a server before this one left unfinished, in
  // the order the lessons opened, one a lesson: of its copies the one that goes
  // furthest, the others with it. A damaged or unreadable one is set aside.
  // What the board of that server noted of a journal is written into it first.
  std::vector<LeftBehind> leftBehind();
  // From now on, the lessons' journals note their screens on a new board of
  // `slots`, in place of the last server's (read by leftBehind() before); said
  // once when it cannot be made, and then the screens go into the journals.
  void noteScreensOnBoard(std::size_t slots);
  // Moves a journal into `damaged/`, where it stays for whoever wants to look, and says so.
  void setAside(const std::string& name, const std::string& why);
  // The copies of the journal `resumed`, once it replays.
  void setAsideCopies(const std::vector<LeftBehind>& copies, const std::string& resumed);
  // The next copy in the place of `journal`, which did not replay; false when it has none.
  static bool takeNextCopy(LeftBehind& journal);

  // A new lesson's journal, named from `stem` (random, never the lesson's id); it is written when its run starts.
  std::unique_ptr<LessonJournal> create(const std::string& stem, JournalHeader header);
  // The journal of a lesson that resumes: what comes next follows its whole records. One that
  // cannot be written again is set aside, and its next copy takes its place in `journal`; nullptr when none can.
  std::unique_ptr<LessonJournal> reopen(LeftBehind& journal);

  const std::filesystem::path& path() const { return path_; }
  // The journals' files kept open at once, from the limit of open files; before any lesson opens.
  void keepOpenAtMost(std::size_t journals) { open_.keepAtMost(journals); }
  OpenJournals& openJournals() { return open_; }

  // For the lessons' journals, on their threads.
  // Writes `bytes` at `at`, where the file's last whole record ends. A write
  // that fails part-way is cut back to `at`; `cutBack` false when even that failed.
  bool appendAt(const JournalFile& file, std::size_t at, std::string_view bytes, std::string& error, bool& cutBack);
  // Writes a whole journal beside the old one, brings it to disk and renames it over, through
  // callAway; its file, open.
  std::shared_ptr<JournalFile> replace(const std::string& name, std::string_view bytes, std::string& error);
  // A journal's file, closed to make room for others' and opened again for its next write.
  std::shared_ptr<JournalFile> openAgain(const std::string& name, std::string& error);
  void remove(const std::string& name);
  // Brings the journal to disk within `syncWithin`, even once its file is closed; syncNow before returning.
  void syncSoon(const std::shared_ptr<JournalFile>& file);
  bool syncNow(const std::shared_ptr<JournalFile>& file);
  // A slot on the board for a new journal; none before the board is made, or once every one is taken.
  std::unique_ptr<ScreenBoard::Slot> boardSlot();
  void say(const std::string& line) const;

 private:
  JournalFolder(std::filesystem::path path, console::FileDescriptor folder, Say say, JournalFolderSettings settings);
  // Not kept open for their sync: a file closed meanwhile is brought to disk with its file system.
  using Unsynced = std::map<const JournalFile*, std::weak_ptr<JournalFile>>;
  using OpenFiles = std::vector<std::shared_ptr<JournalFile>>;
  void run();
  void syncAll(const Unsynced& files);
  // Syncs each of `files` on the syncers; their file system at once should they not be done in time.
  int syncEach(OpenFiles files);
  void runSyncer();
  // A failed sync is said once, and again once syncs work again; `failed` 0 or its errno.
  void synced(int failed);
  std::string read(const std::string& name, std::string& error) const;
  std::vector<LeftBehind> furthestOfEachLesson(std::vector<LeftBehind> journals);
  // Cuts a torn last record off, and makes the journal the server's alone; its file, open.
  std::shared_ptr<JournalFile> cutTo(const std::string& name, std::size_t length, std::string& error);
  // The screen the last server's board noted for the journal, should the journal still end where it did then.
  void takeBoardNote(const std::string& name, JournalContents& contents,
                     const std::map<std::uint64_t, ScreenBoard::Note>& notes);

  const std::filesystem::path path_;
  const console::FileDescriptor folder_;
  const Say say_;
  const JournalFolderSettings settings_;
  OpenJournals open_;
  std::unique_ptr<ScreenBoard> board_;

  std::mutex mutex_;
  std::condition_variable wake_;
  Unsynced unsynced_;
  std::chrono::steady_clock::time_point firstUnsynced_{};
  bool stopping_ = false;
  std::mutex syncMutex_;
  bool syncFailing_ = false;
  // The round's journals for the syncers, under their own lock.
  std::mutex eachMutex_;
  std::condition_variable eachWork_;
  std::condition_variable eachDone_;
  OpenFiles toSync_;
  std::size_t syncing_ = 0;
  int eachFailed_ = 0;
  bool syncersStop_ = false;
  std::vector<std::thread> syncers_;
  std::thread syncer_;
};

// One lesson's journal: the records wait in memory until the lesson is about
// to show what they caused, then go to the file together, in one write. The
// file stays open while the folder's open journals keep it (else it is opened
// for each write and closed after it); the lesson's own turns write it, always
// where its last whole record ends. Where its page is comes from the network's
// thread, and waits for the lesson's next write.
class LessonJournal final : public console::web::JournalSink, private OpenJournals::Member {
 public:
  // `file`: the file is there already, open, its whole records ending at `end`, as a resumed lesson's is.
  LessonJournal(JournalFolder& folder, std::string name, JournalHeader header, LessonPlace place = {},
                std::shared_ptr<JournalFile> file = nullptr, std::size_t end = 0);
  ~LessonJournal() override;
  LessonJournal(const LessonJournal&) = delete;
  LessonJournal& operator=(const LessonJournal&) = delete;

  const std::string& name() const { return name_; }
  // False once the journal could not be kept (a full disk): the lesson would not resume.
  bool working() const;

  void runStarts(const console::web::JournalRecord& start) override;
  void append(const console::web::JournalRecord& record) override;
  void shown(const console::web::JournalRecord& mark) override;
  void flush() override;
  // Where its page is now, from any thread: written with the lesson's next write (and with every new run).
  void placeAt(const LessonPlace& place);
  // The server stops: the journal stays, on disk, for the server's return.
  void keep(bool saved);
  // The lesson is over.
  void remove();
  // It does not replay: kept aside, said why.
  void setAside(const std::string& why);

 private:
  std::string who() const;
  void takePlace();
  // The screen just shown: on the board when nothing else waits to be written, else into the journal.
  void placeMark();
  void noteOnBoard();
  // Into the journal, which is to hold everything now (the server stops).
  void markIntoJournal();
  // `syncNow`: on disk before it returns.
  void flushWaiting(bool syncNow = false);
  // With the file's lock held.
  void lose(const std::string& why);
  void keepOpenIfRoom();
  void closeFile();
  bool closeIfIdle() override;

  JournalFolder& folder_;
  const std::string name_;
  const JournalHeader header_;
  // The place and whether it waits to be written, shared with the network's thread.
  mutable std::mutex mutex_;
  LessonPlace place_;
  // Set under the lock; read without it first, as the lesson looks at every write.
  std::atomic<bool> placeWaiting_ = false;
  // Removed or set aside: nothing more is written.
  bool gone_ = false;
  bool lost_ = false;
  // The open file, closed from another lesson's thread to make room for that one's.
  std::mutex fileMutex_;
  std::shared_ptr<JournalFile> file_;
  // The folder's open journals keep it open.
  bool kept_ = false;
  // The lesson's own, in its turns: its file is there, its last whole record ending at `end_`.
  bool onDisk_ = false;
  std::size_t end_;
  std::string waiting_;
  bool mustSync_ = false;
  bool failing_ = false;
  // The lesson's own, in its turns: its slot on the board (none without one), the
  // screen given by shown() until the flush places it, and the screen the board
  // holds and the journal does not.
  std::unique_ptr<ScreenBoard::Slot> slot_;
  const std::uint64_t tag_;
  std::optional<console::web::JournalRecord> pendingMark_;
  std::optional<console::web::JournalRecord> boardMark_;
};

}  // namespace serve
