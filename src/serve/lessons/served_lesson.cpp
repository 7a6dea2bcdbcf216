#include "serve/lessons/served_lesson.h"

#include <exception>

#include "console/cp437.h"
#include "lesson/lesson_run.h"
#include "serve/lessons/off_thread_files.h"

namespace serve {

namespace {

LessonEnding endingOf(const lesson::RunOutcome& outcome) {
  return {.kind = outcome.ending,
          .failureReport = outcome.failureReport,
          .failureExplanation = outcome.failureExplanation,
          .savedResultFile = outcome.savedResultFile,
          .resultWaits = outcome.resultWaits};
}

LessonStage stageOf(const frame::Lesson& lesson) {
  using frame::Screen;
  switch (lesson.screen) {
    case Screen::startUp:
    case Screen::capsLockNotice:
    case Screen::titleScreen:
    case Screen::registration:
    case Screen::directions:
    case Screen::speedChoice: return LessonStage::openingScreens;
    case Screen::firstPass: return lesson.inBonusGame ? LessonStage::bonusGame : LessonStage::firstPass;
    case Screen::reviewPass: return LessonStage::review;
    case Screen::stopScreen: return LessonStage::stopScreen;
    case Screen::teacherMenu: return LessonStage::teacherMenu;
    case Screen::endOfRun: break;
  }
  return LessonStage::ended;
}

}  // namespace

// The page's console, which also notes in the lesson's turn what a list of
// lessons shows of it, each time the screen is shown: first the facts, then the
// picture, so that nobody who sees the picture finds facts older than it.
class ServedLesson::WatchedDisplay final : public console::Display {
 public:
  explicit WatchedDisplay(ServedLesson& lesson) : lesson_(lesson) {}
  void watch(const frame::Lesson& lesson) { watched_ = &lesson; }
  bool studentRegistered() const {
    return watched_ && !watched_->state.players[1].loginName.empty() && !watched_->state.players[1].classSection.empty();
  }

  void present(const console::TextGrid& grid, bool cursorShown) override {
    if (watched_) lesson_.record(*watched_);
    lesson_.backend_.present(grid, cursorShown);
  }
  void beep() override { lesson_.backend_.beep(); }
  void finish() override { lesson_.backend_.finish(); }

 private:
  ServedLesson& lesson_;
  const frame::Lesson* watched_ = nullptr;
};

ServedLesson::ServedLesson(std::string id, int serial, frame::DosDrives drives, console::web::WebSettings settings,
                           std::string origin, LessonRecord record, const ItemShelf* shelf)
    : id_(std::move(id)),
      serial_(serial),
      origin_(std::move(origin)),
      drives_(std::move(drives)),
      stepNs_(settings.stepNs),
      resumed_(!record.course.empty()),
      backend_(settings, hallWaitSignal()),
      record_(std::move(record)),
      shelf_(shelf),
      place_(record_.place) {
  // A resumed lesson goes on at the pace its journal ends with.
  backend_.setPace(console::web::paceOf(record_.course));
  // Its replay shows nothing, so a page that comes and goes meanwhile does not end it; one
  // nobody had registered in ends as the replay is over.
  if (resumed_) holdWork(true);
}

bool ServedLesson::registered() const {
  std::lock_guard lock(mutex_);
  return !player_.loginName.empty() && !player_.classSection.empty();
}

ServedLesson::~ServedLesson() { join(); }

bool ServedLesson::resuming() const { return resumed_ && backend_.changes() == 0 && !ending(); }

void ServedLesson::start(LessonHall& hall, EndedWatcher ended) {
  {
    std::lock_guard lock(runMutex_);
    started_ = true;
  }
  hall.start([this, &hall, ended = std::move(ended)] {
    run(ended, hall.fileTickets());
    // The last this touches: whoever joins may let the lesson go from here on.
    std::lock_guard lock(runMutex_);
    returned_ = true;
    runChanged_.notify_all();
  });
}

void ServedLesson::join() {
  std::unique_lock lock(runMutex_);
  runChanged_.wait(lock, [this] { return !started_ || returned_; });
}

void ServedLesson::run(const EndedWatcher& ended, FileTickets& tickets) {
  LessonEnding ending;
  while (!runOnce(ending, tickets)) {
  }
  setAsideCopies();
  // The lists let the lesson go before its page and the teacher's routes hear that it has ended.
  ended(*this, ending);
  {
    std::lock_guard lock(mutex_);
    ending_ = ending;
  }
  backend_.wakePage();
}

bool ServedLesson::runOnce(LessonEnding& ending, FileTickets& tickets) {
  try {
    WatchedDisplay display(*this);
    console::web::JournaledBackend journaled({display, backend_, backend_, backend_.backend().wallClock}, record_.journal.get(),
                                             std::move(record_.course),
                                             {.writeEvery = std::max<console::Steps>(1, hallTick / std::chrono::nanoseconds(stepNs_)),
                                              .courseSaved = record_.courseSaved,
                                              // Resumed with nobody's work in it: no page is waited for.
                                              .liveAgain = [this, &display] {
                                                setAsideCopies();
                                                if (!display.studentRegistered()) backend_.endAtOnce();
                                              }});
    OffThreadFiles files(drives_.fileService(), &tickets);
    frame::DosDrives drives = drives_;
    drives.useFileService(files);
    frame::ItemSetChoice chooseItems;
    if (shelf_) chooseItems = journaledChoice(*shelf_, journaled);
    const lesson::RunOutcome outcome = lesson::runLessonOn(
        journaled.backend(), drives, std::move(chooseItems), [&display](const frame::Lesson& lesson) { display.watch(lesson); });
    ending = endingOf(outcome);
    settleJournal(outcome, journaled, ending);
  } catch (const console::web::ReplayDiverged& diverged) {
    if (record_.journal)
      record_.journal->setAside("does not replay (the lesson went another way at step " + std::to_string(diverged.at) + ")");
    if (takeNextCopy()) return false;
    ending.kind = LessonEnding::Kind::failed;
    ending.failureExplanation = "the lesson could not be resumed: its journal does not replay";
  } catch (const std::exception& failure) {
    // Nothing of one lesson may take the server down.
    ending.kind = LessonEnding::Kind::failed;
    ending.failureExplanation = failure.what();
    if (record_.journal) record_.journal->remove();
  }
  return true;
}

// Its replay showed nothing and took none of the page's keys: the copy starts afresh, the keys wait for it.
bool ServedLesson::takeNextCopy() {
  JournalFolder::LeftBehind next;
  next.copies = std::move(record_.copies);
  if (!record_.folder || !JournalFolder::takeNextCopy(next)) return false;
  auto journal = record_.folder->reopen(next);
  if (!journal) return false;
  {
    // Under the lock, as a page that comes tells the journal where it is.
    std::lock_guard lock(mutex_);
    if (place_.known()) journal->placeAt(place_);
    record_.journal = std::move(journal);
  }
  record_.course = std::move(next.contents.course);
  record_.courseSaved = next.contents.savedAtStop;
  record_.copies = std::move(next.copies);
  backend_.setPace(console::web::paceOf(record_.course));
  holdWork(true);
  return true;
}

void ServedLesson::setAsideCopies() {
  if (!record_.folder || record_.copies.empty() || !record_.journal) return;
  record_.folder->setAsideCopies(record_.copies, record_.journal->name());
  record_.copies.clear();
}

void ServedLesson::settleJournal(const lesson::RunOutcome& outcome, const console::web::JournaledBackend& journaled,
                                 LessonEnding& ending) {
  LessonJournal* journal = record_.journal.get();
  if (!journal) return;
  // A page gone for the grace period ends the lesson as a hang-up does; the server's stop keeps it.
  const bool serverStopped = outcome.interruptedBy.value_or(0) != 0;
  if (!serverStopped || !journal->working()) return journal->remove();
  journal->keep(outcome.savedResultFile.has_value() || (record_.courseSaved && journaled.keysTakenLive() == 0));
  ending.kept = journal->working();
}

void ServedLesson::record(const frame::Lesson& lesson) {
  const frame::LessonState& state = lesson.state;
  const LessonStage stage = stageOf(lesson);
  holdWork(!state.players[1].loginName.empty() && !state.players[1].classSection.empty());
  // Compared without the mutex: only this writes them.
  if (stage_ == stage && player_ == state.players[1] && itemNumber_ == state.itemNumber && itemSet_ == state.itemSet)
    return;
  std::lock_guard lock(mutex_);
  itemSet_ = state.itemSet;
  // Only a new run forgets a name: the tile still says whose lesson it was.
  if (!player_.loginName.empty() && state.players[1].loginName.empty()) lastPlayer_ = player_;
  stage_ = stage;
  player_ = state.players[1];
  itemNumber_ = state.itemNumber;
  ++factChanges_;
}

void ServedLesson::holdWork(bool registered) {
  if (holdsWork_ == registered) return;
  holdsWork_ = registered;
  backend_.holdWork(registered);
}

LessonStage ServedLesson::stage() const {
  std::lock_guard lock(mutex_);
  return ending_ ? LessonStage::ended : stage_;
}

// Under the lock, so that two pages that come one after the other are journaled in that order too.
void ServedLesson::placeAt(LessonPlace place) {
  std::lock_guard lock(mutex_);
  if (place_ == place) return;
  place_ = std::move(place);
  ++factChanges_;
  if (record_.journal) record_.journal->placeAt(place_);
}

bool ServedLesson::mayAttachFrom(std::string_view device) const {
  std::lock_guard lock(mutex_);
  return place_.device.empty() || place_.onDevice(device);
}

bool ServedLesson::onDevice(std::string_view device) const {
  std::lock_guard lock(mutex_);
  return place_.onDevice(device);
}

bool ServedLesson::stop() { return stopsAtF10(stage()) && backend_.deliverKey(console::f10Key); }

void ServedLesson::setPace(int pace) {
  {
    std::lock_guard lock(mutex_);
    ++factChanges_;
  }
  backend_.setPace(pace);
}

std::unique_ptr<KeyboardHold> ServedLesson::holdKeyboard() {
  {
    std::lock_guard lock(mutex_);
    ++keyboardHolds_;
    ++factChanges_;
  }
  backend_.wakePage();
  return std::make_unique<KeyboardHold>(weak_from_this());
}

void ServedLesson::letGoOfKeyboard() {
  {
    std::lock_guard lock(mutex_);
    --keyboardHolds_;
    ++factChanges_;
  }
  backend_.wakePage();
}

bool ServedLesson::keyboardHeld() const {
  std::lock_guard lock(mutex_);
  return keyboardHolds_ > 0;
}

ServedLesson::PageFacts ServedLesson::pageFacts() const {
  std::lock_guard lock(mutex_);
  return {.keyboardHeld = keyboardHolds_ > 0, .ending = ending_};
}

KeyboardHold::~KeyboardHold() {
  if (const auto lesson = lesson_.lock()) lesson->letGoOfKeyboard();
}

std::optional<LessonEnding> ServedLesson::ending() const {
  std::lock_guard lock(mutex_);
  return ending_;
}

LessonSnapshot ServedLesson::snapshot() const { return snapshotWith(ending().has_value()); }

LessonSnapshot ServedLesson::endedSnapshot() const { return snapshotWith(true); }

// The picture before the facts: the facts are recorded before each picture, so
// the two read in this order can only find the facts newer, never older.
LessonSnapshot ServedLesson::snapshotWith(bool ended) const {
  LessonSnapshot snapshot;
  snapshot.id = id_;
  snapshot.serial = serial_;
  snapshot.version = backend_.changes();
  snapshot.resuming = resumed_ && snapshot.version == 0 && !ended;
  snapshot.picture = backend_.picture();
  snapshot.pace = backend_.givenPace();
  std::lock_guard lock(mutex_);
  snapshot.loginName = console::cp437ToUtf8(player_.loginName);
  snapshot.classSection = console::cp437ToUtf8(player_.classSection);
  snapshot.itemNumber = itemNumber_;
  snapshot.score = player_.score;
  snapshot.ended = ended;
  snapshot.stage = ended ? LessonStage::ended : stage_;
  snapshot.lastLoginName = console::cp437ToUtf8(lastPlayer_.loginName);
  snapshot.lastClassSection = console::cp437ToUtf8(lastPlayer_.classSection);
  snapshot.seat = place_.seat;
  snapshot.address = place_.address;
  snapshot.takenOver = keyboardHolds_ > 0;
  if (itemSet_) snapshot.itemSet = itemSet_->title;
  snapshot.version += factChanges_ + (ended ? 1 : 0);
  return snapshot;
}

}  // namespace serve
