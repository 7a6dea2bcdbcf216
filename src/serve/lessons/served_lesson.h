#pragma once

#include <condition_variable>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/web/journaled_backend.h"
#include "console/web/web_backend.h"
#include "frame/dos_drives.h"
#include "lesson/screen_chain.h"
#include "serve/journal/journal_folder.h"
#include "serve/lessons/item_shelf.h"
#include "serve/lessons/lesson_hall.h"
#include "serve/lessons/lesson_snapshot.h"

namespace serve {

// How a lesson's run ended, as its page is told.
struct LessonEnding {
  // A lesson is cut off when the server stops or its page was gone for longer than the grace period.
  using Kind = lesson::RunOutcome::Ending;
  Kind kind = Kind::finished;
  // Cut off by the server's stop, with its journal kept: the lesson goes on when the server is back.
  bool kept = false;
  std::string failureReport;
  std::string failureExplanation;
  std::optional<std::filesystem::path> savedResultFile;
  // It waits for the scores folder, kept where savedResultFile says.
  bool resultWaits = false;
};

class ServedLesson;

// While it lives, the teacher has a lesson's keyboard: the keys of the
// lesson's own page are held back, not typed.
class KeyboardHold {
 public:
  explicit KeyboardHold(std::weak_ptr<ServedLesson> lesson) : lesson_(std::move(lesson)) {}
  ~KeyboardHold();
  KeyboardHold(const KeyboardHold&) = delete;
  KeyboardHold& operator=(const KeyboardHold&) = delete;

 private:
  std::weak_ptr<ServedLesson> lesson_;
};

// A lesson's journal, and what of it to replay when the lesson resumes.
struct LessonRecord {
  std::unique_ptr<LessonJournal> journal;
  std::vector<console::web::JournalRecord> course;
  // The result file holds the course already (the server wrote it as it stopped).
  bool courseSaved = false;
  // Where its page was last.
  LessonPlace place;
  // A resumed lesson's other copies of its journal, tried in turn should the journal not replay.
  std::vector<JournalFolder::LeftBehind> copies;
  JournalFolder* folder = nullptr;
};

// One student's lesson on the server: its web console and its turn in the
// lesson hall, which runs the lesson from the one place runs start from,
// keeping its course in its journal, if it has one, after replaying what it had before.
// Always owned by a shared_ptr, which a keyboard hold follows.
class ServedLesson : public std::enable_shared_from_this<ServedLesson> {
 public:
  // `origin`: the client that opened it, as the per-address limits count it.
  ServedLesson(std::string id, int serial, frame::DosDrives drives, console::web::WebSettings settings,
               std::string origin = {}, LessonRecord record = {}, const ItemShelf* shelf = nullptr);
  ~ServedLesson();
  ServedLesson(const ServedLesson&) = delete;
  ServedLesson& operator=(const ServedLesson&) = delete;

  // The capability that re-attaches a page: never shown in a log.
  const std::string& id() const { return id_; }
  // A number for the logs.
  int serial() const { return serial_; }
  const std::string& origin() const { return origin_; }
  // It came back from a journal of a server before this one.
  bool resumed() const { return resumed_; }
  // Resumed, it still replays its journal and has shown nothing: where it stands is not known yet.
  bool resuming() const;
  // The student has given a login name and a class section.
  bool registered() const;
  console::web::WebBackend& console() { return backend_; }

  // Told in the lesson's turn when its run is over, before its page is told.
  using EndedWatcher = std::function<void(ServedLesson&, const LessonEnding&)>;

  // Runs the lesson in the hall, beside the others there.
  void start(LessonHall& hall, EndedWatcher ended);
  // Waits until the run has returned; never from within the hall.
  void join();
  // Set once `ended` has returned: whoever reads it finds the lesson's list already without it.
  std::optional<LessonEnding> ending() const;
  // Its facts are never behind its picture, nor behind anything its page was sent.
  LessonSnapshot snapshot() const;
  // The last snapshot, as the list keeps it once the run is over.
  LessonSnapshot endedSnapshot() const;
  LessonStage stage() const;

  // Where its page is now: a seat (or none), the address it connects from and its device's digest
  // (or none); kept in its journal.
  void placeAt(LessonPlace place);
  // Whether a page on the device of that digest (or on none) may have it: one whose page was on a
  // device is that device's alone.
  bool mayAttachFrom(std::string_view device) const;
  bool onDevice(std::string_view device) const;
  // F10, as the teacher's Stop types it, where it stops the run; whether it did.
  bool stop();
  // The waits that follow the lesson's speed last `pace` times as long from the next one on; kept in its journal.
  void setPace(int pace);
  // The teacher's take-over, for as long as the hold lives; several may overlap.
  std::unique_ptr<KeyboardHold> holdKeyboard();
  bool keyboardHeld() const;
  // What its page's connection asks each time it is woken, read together.
  struct PageFacts {
    bool keyboardHeld = false;
    std::optional<LessonEnding> ending;
  };
  PageFacts pageFacts() const;

 private:
  friend class KeyboardHold;
  void letGoOfKeyboard();
  class WatchedDisplay;
  void run(const EndedWatcher& ended, FileTickets& tickets);
  // False when the journal did not replay and the next copy of it is to be replayed instead.
  bool runOnce(LessonEnding& ending, FileTickets& tickets);
  bool takeNextCopy();
  void setAsideCopies();
  // Kept for the server's return after its stop, else removed with the lesson.
  void settleJournal(const lesson::RunOutcome& outcome, const console::web::JournaledBackend& journaled,
                     LessonEnding& ending);
  void record(const frame::Lesson& lesson);
  // The console told whether a student's work is in the run, only when that changes.
  void holdWork(bool registered);
  LessonSnapshot snapshotWith(bool ended) const;

  const std::string id_;
  const int serial_;
  const std::string origin_;
  const frame::DosDrives drives_;
  const long long stepNs_;
  const bool resumed_;
  console::web::WebBackend backend_;
  LessonRecord record_;
  const ItemShelf* const shelf_;
  // What the console was last told by holdWork; the lesson's own, never read by another thread.
  std::optional<bool> holdsWork_;

  std::mutex runMutex_;
  std::condition_variable runChanged_;
  bool started_ = false;
  bool returned_ = false;

  mutable std::mutex mutex_;
  std::optional<LessonEnding> ending_;
  // Of the facts, the player, item, stage and item set are written by record() alone, in the lesson's turn.
  frame::Player player_;
  int itemNumber_ = 0;
  std::uint64_t factChanges_ = 0;
  LessonStage stage_ = LessonStage::openingScreens;
  frame::Player lastPlayer_;
  frame::SharedItemSet itemSet_;
  LessonPlace place_;
  int keyboardHolds_ = 0;
};

}  // namespace serve
