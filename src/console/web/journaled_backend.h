#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/failures.h"
#include "console/web/journal_record_sink.h"

namespace console::web {

// A replayed lesson did not come where its journal says it went: the journal
// belongs to another course (another version of the program, a damaged record).
struct ReplayDiverged {
  Steps at = 0;
};

struct JournalSettings {
  // A journal is written at most once in this many of the live back-end's steps
  // when nothing urgent waits (its thread's tick): a wait that ends sooner
  // leaves its screen to the next one's write.
  Steps writeEvery = 0;
  // The replayed course is already in the result file: a cut-off before any
  // new key writes nothing more.
  bool courseSaved = false;
  // Called once a replay is over, as the lesson goes on live.
  std::function<void()> liveAgain;
};

// The pace a course ends with: the last it was given, else 1.
int paceOf(const std::vector<JournalRecord>& course);

// A lesson's console that keeps its course in a journal, and can first replay
// a journal at full speed, to where the lesson stood, before it goes on live.
// As each wait begins, the screen it shows is noted in the journal, which is
// written, and only then goes to the live display: whatever the student saw is
// in the journal, and a replay ends on the screen the student saw last.
//
// Counting steps are the lesson's own: they pass only in waits, a wait that
// ends at its deadline ends exactly there, and keys are taken only as a wait
// ends, each group at a step later than the one before. So the lesson takes
// each key at the same point of its course in the replay as it did live,
// however late the live back-end woke, and its course follows from the journal.
// A new pace from the live back-end is taken in the same way, as a wait ends,
// so that every wait after it is as long in the replay as it was live.
class JournaledBackend final : public Display, public Keyboard, public StepClock, public WallClock {
 public:
  // `sink` may be null: the same course, kept nowhere. `course` is replayed first.
  JournaledBackend(Backend live, JournalSink* sink, std::vector<JournalRecord> course = {}, JournalSettings settings = {});

  Backend backend() { return {*this, *this, *this, *this}; }
  bool replaying() const { return replaying_; }
  // Keys taken live, once the replay was over.
  std::uint64_t keysTakenLive() const { return liveKeys_; }
  // The set of items a starting run plays, in whatever bytes the caller keeps it
  // in (empty for the built-in table): the journal's own while it replays, else
  // what `live` gives, which the journal then keeps.
  std::string itemsOfRun(const std::function<std::string()>& live);

  void present(const TextGrid& grid, bool cursorShown) override;
  void beep() override;
  void finish() override;
  std::optional<Keystroke> readKey() override;
  void runStarts(const std::vector<Keystroke>& typedAhead) override;
  Steps now() override { return step_; }
  void waitForInput(std::optional<Steps> deadline) override;
  int pace() override { return pace_; }
  LocalTime localTime() override;

 private:
  void replayWait(std::optional<Steps> deadline);
  void liveWait(std::optional<Steps> deadline);
  void takeLiveKeys();
  void checkMarks();
  void replayPaces();
  void takeLivePace();
  void checkShown();
  bool courseLeft() const;
  void goLive();
  void record(const JournalRecord& record);
  // Before a live wait: the screen noted, the journal written, the screen shown.
  void beforeWaiting(std::optional<Steps> liveDeadline);
  void write(bool markScreen);
  void show();
  bool screenUnmarked() const;
  [[noreturn]] void interrupted(RunInterrupted interruption);
  [[noreturn]] void diverged() const;

  Backend live_;
  JournalSink* sink_;
  const JournalSettings settings_;

  // What is left to replay.
  std::optional<JournalRecord> start_;
  std::deque<JournalRecord> keys_;
  std::deque<LocalTime> clocks_;
  std::deque<JournalRecord> marks_;
  std::deque<JournalRecord> paces_;
  std::deque<JournalRecord> shown_;
  std::optional<std::string> items_;
  Steps lastStep_ = 0;
  bool replaying_ = false;

  Steps step_ = 0;
  // The live back-end's step at the lesson's step 0; grows with every late wake-up.
  Steps offset_ = 0;
  std::deque<Keystroke> admitted_;
  std::uint64_t liveKeys_ = 0;
  int pace_ = 1;
  const TextGrid* grid_ = nullptr;
  bool cursorShown_ = false;
  // Presented by the lesson, not yet shown live.
  bool unshown_ = false;
  // The screen the journal noted last, by its grid's version.
  const TextGrid* markedGrid_ = nullptr;
  ScreenChecksums checksums_;
  std::uint64_t markedVersion_ = 0;
  // Records handed to the sink since its last flush.
  bool waiting_ = false;
  std::optional<Steps> lastWrite_;
};

}  // namespace console::web
