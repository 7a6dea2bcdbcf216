/*
 * Holds the lessons of a server from their opening until they are joined. open() makes new ones
 * and resume() brings back those left in journals; both put a lesson in the map before starting
 * it, because ended() looks it up there. ended() moves it to the finished ones, joined by a later
 * call, and keeps a last snapshot for list(). One mutex guards these collections, the paces by
 * seat and the pause.
 */
#include "serve/lessons/lesson_registry.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <stdexcept>

#include "console/host/guarded_file.h"

namespace serve {

namespace {

// As WCAG's timing criterion asks, a limit can be made at least ten times as long.
constexpr int paces[] = {1, 2, 4, 10};
constexpr std::size_t journalNameBytes = 8;

// The system clock, because this time goes into the journal and must still mean something to a
// later process. Spans within this one are measured on the steady clock.
long long secondsNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

LessonRegistry::LessonRegistry(RegistrySettings settings, EndedWatcher ended)
    : settings_(std::move(settings)), endedWatcher_(std::move(ended)),
      hall_(settings_.threads, settings_.connectionsPerThread) {}

// The lessons call back into this object when they end, so all of them must have ended and been
// joined before its members go.
LessonRegistry::~LessonRegistry() {
  stopAll(0);
  waitUntilEmpty();
}

LessonRegistry::Opened LessonRegistry::open(const std::string& origin, std::size_t newPerOrigin, const std::string& seat) {
  joinFinished();
  std::shared_ptr<ServedLesson> lesson;
  {
    std::lock_guard lock(mutex_);
    const Places places = placesTaken(origin);
    // Counted under the same lock that later adds the lesson, so two calls at once cannot both
    // take the last place.
    if (stopping_ || places.taken >= settings_.maxLessons) return {nullptr, Refusal::full};
    // With newPerOrigin at 3, a fourth unregistered lesson from one origin is refused until one of
    // the three registers or gives up its place. An empty origin is not limited.
    if (!origin.empty() && places.unregisteredFromOrigin >= newPerOrigin) return {nullptr, Refusal::tooManyNew};
    std::string id = console::randomHex(lessonIdBytes);
    const int serial = ++serials_;
    LessonRecord record;
    if (settings_.journals)
      record.journal = settings_.journals->create(
          console::randomHex(journalNameBytes), {id, serial, settings_.web.stepNs, secondsNow(), VELMORA_VERSION});
    lesson = std::make_shared<ServedLesson>(id, serial, settings_.drives, settings_.web, origin, std::move(record),
                                            settings_.shelf);
    if (const auto kept = seatPaces_.find(seat); !seat.empty() && kept != seatPaces_.end()) lesson->setPace(kept->second);
    // Done under the mutex that pauseAll() and goOnAll() take: a lesson either gets the pause here
    // or is already in the map when they go through it.
    pauseOne(*lesson);
    lessons_.emplace(std::move(id), lesson);
  }
  // Started with the mutex released, since the callback takes it in ended().
  lesson->start(hall_, [this](ServedLesson& done, const LessonEnding& ending) { ended(done, ending); });
  return {lesson};
}

// With the mutex held; each lesson's own lock is taken inside the registry's, never the other way round.
// A lesson whose page went before its first key is ending: its place is free already.
// A resumed lesson takes a place once its page is back: leftovers whose
// students never come keep no new student out.
LessonRegistry::Places LessonRegistry::placesTaken(const std::string& origin) const {
  Places places;
  for (const auto& [id, lesson] : lessons_) {
    if (lesson->console().abandoned() || (lesson->resumed() && !lesson->console().hadPage())) continue;
    ++places.taken;
    if (!origin.empty() && lesson->origin() == origin && !lesson->registered()) ++places.unregisteredFromOrigin;
  }
  return places;
}

std::size_t LessonRegistry::resume() {
  if (!settings_.journals) return 0;
  std::vector<std::shared_ptr<ServedLesson>> resumed;
  std::vector<JournalFolder::LeftBehind> leftBehind = settings_.journals->leftBehind();
  // The last server's board is read: this server's lessons note their screens on a new one.
  settings_.journals->noteScreensOnBoard(settings_.maxLessons + leftBehind.size());
  for (JournalFolder::LeftBehind& left : leftBehind) {
    std::lock_guard lock(mutex_);
    auto journal = settings_.journals->reopen(left);
    if (!journal) continue;
    // A reference into `left`: below, only other members of it are moved from, so the header can
    // still be read.
    const JournalHeader& header = left.contents.header;
    LessonRecord record{std::move(journal), std::move(left.contents.course), left.contents.savedAtStop,
                        left.contents.place, std::move(left.copies), settings_.journals};
    // A resumed lesson counts against nobody's new lessons: its origin is not known again.
    auto lesson = std::make_shared<ServedLesson>(header.lessonId, header.serial, settings_.drives, settings_.web,
                                                 std::string(), std::move(record), settings_.shelf);
    // New serials go on after the highest resumed one: after lessons 4 and 9, open() gives at
    // least 10.
    serials_ = std::max(serials_, header.serial);
    // Its seat keeps the pace it had for the next lesson on it.
    if (const LessonSnapshot resumedAs = lesson->snapshot(); resumedAs.pace != 1 && !resumedAs.seat.empty())
      seatPaces_[resumedAs.seat] = resumedAs.pace;
    lessons_.emplace(header.lessonId, lesson);
    resumed.push_back(std::move(lesson));
  }
  // Started only when all are in the map and the mutex is free, as ended() needs both.
  for (const auto& lesson : resumed)
    lesson->start(hall_, [this](ServedLesson& done, const LessonEnding& ending) { ended(done, ending); });
  return resumed.size();
}

// Running lessons only: one that has ended gives null, though list() may still show it. The shared
// pointer keeps the lesson alive if it ends while the caller uses it.
std::shared_ptr<ServedLesson> LessonRegistry::find(std::string_view id) const {
  std::lock_guard lock(mutex_);
  const auto found = lessons_.find(id);
  return found == lessons_.end() ? nullptr : found->second;
}

std::shared_ptr<ServedLesson> LessonRegistry::findNamed(std::string_view id) const {
  std::shared_ptr<ServedLesson> named;
  std::lock_guard lock(mutex_);
  // Every id is looked at, the match or not, to its end.
  for (const auto& [kept, lesson] : lessons_) {
    // Sizes are compared first because CRYPTO_memcmp() reads the same number of bytes from both
    // sides. Its time does not depend on where they differ.
    if (kept.size() == id.size() && CRYPTO_memcmp(kept.data(), id.data(), id.size()) == 0) named = lesson;
  }
  return named;
}

std::shared_ptr<ServedLesson> LessonRegistry::waitingFor(std::string_view device) const {
  std::vector<std::shared_ptr<ServedLesson>> onDevice;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, lesson] : lessons_) {
      if (!lesson->console().abandoned() && !lesson->console().hasPage() && lesson->onDevice(device))
        onDevice.push_back(lesson);
    }
  }
  std::shared_ptr<ServedLesson> newest;
  int newestSerial = 0;
  // Snapshots are taken without the registry's mutex, so a lesson may have ended since it was
  // picked and is checked again. Of lessons 4 and 7 waiting with a login name, 7 is returned.
  for (const auto& lesson : onDevice) {
    const LessonSnapshot snapshot = lesson->snapshot();
    if (snapshot.ended || snapshot.stage == LessonStage::ended || snapshot.loginName.empty()) continue;
    if (snapshot.serial > newestSerial) {
      newest = lesson;
      newestSerial = snapshot.serial;
    }
  }
  return newest;
}

std::vector<LessonSnapshot> LessonRegistry::list() const {
  std::vector<std::shared_ptr<ServedLesson>> lessons;
  std::vector<LessonSnapshot> snapshots;
  {
    // One look at both, so that a lesson that ends meanwhile is listed once.
    std::lock_guard lock(mutex_);
    for (const auto& [id, lesson] : lessons_) lessons.push_back(lesson);
    pruneEnded();
    for (const EndedLesson& ended : ended_) snapshots.push_back(ended.last);
  }
  for (const auto& lesson : lessons) snapshots.push_back(lesson->snapshot());
  // Ended and running lessons were gathered apart; the serial puts them back in one order.
  std::sort(snapshots.begin(), snapshots.end(),
            [](const LessonSnapshot& a, const LessonSnapshot& b) { return a.serial < b.serial; });
  return snapshots;
}

std::size_t LessonRegistry::running() const {
  std::lock_guard lock(mutex_);
  return lessons_.size();
}

std::vector<std::shared_ptr<ServedLesson>> LessonRegistry::runningLessons() const {
  std::vector<std::shared_ptr<ServedLesson>> lessons;
  std::lock_guard lock(mutex_);
  for (const auto& [id, lesson] : lessons_) lessons.push_back(lesson);
  return lessons;
}

// 4 passes, 3 does not. setPace() does not ask this itself.
bool LessonRegistry::isPace(long long times) { return std::find(std::begin(paces), std::end(paces), times) != std::end(paces); }

bool LessonRegistry::setPace(std::string_view id, int pace) {
  std::lock_guard lock(mutex_);
  const auto found = lessons_.find(id);
  if (found == lessons_.end() || found->second->ending()) return false;
  found->second->setPace(pace);
  const std::string seat = found->second->snapshot().seat;
  if (seat.empty()) return true;
  // No entry means pace 1, so the map holds only seats with another pace. The entry outlives the
  // lesson, for the next one opened on that seat.
  if (pace == 1) seatPaces_.erase(seat);
  else seatPaces_[seat] = pace;
  return true;
}

// With the mutex held.
void LessonRegistry::pauseOne(ServedLesson& lesson) {
  if (!pause_.paused) return;
  if (!pause_.endsAt) return lesson.console().pauseClass(std::nullopt);
  // A late lesson gets only what is left: 120 seconds into a pause of 300 it stands for 180. Past
  // the end the span is held at zero, never negative.
  lesson.console().pauseClass(std::max(*pause_.endsAt - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{0}));
}

std::size_t LessonRegistry::pauseAll(std::optional<std::chrono::seconds> lasting) {
  std::lock_guard lock(mutex_);
  // Kept for lessons opened later, which pauseOne() reads. A second call replaces the first, its
  // end included.
  pause_.paused = true;
  pause_.endsAt.reset();
  if (lasting) pause_.endsAt = std::chrono::steady_clock::now() + *lasting;
  std::size_t stood = 0;
  for (const auto& [id, lesson] : lessons_) {
    if (lesson->ending()) continue;
    lesson->console().pauseClass(lasting);
    ++stood;
  }
  return stood;
}

void LessonRegistry::goOnAll() {
  std::lock_guard lock(mutex_);
  pause_ = {};
  for (const auto& [id, lesson] : lessons_) lesson->console().goOn();
}

LessonRegistry::ClassPause LessonRegistry::classPause() const {
  std::lock_guard lock(mutex_);
  // Nothing clears a pause when its time runs out, so one past its end is reported here as none.
  if (pause_.endsAt && std::chrono::steady_clock::now() >= *pause_.endsAt) return {};
  return pause_;
}

void LessonRegistry::stopAll(int signal) {
  std::lock_guard lock(mutex_);
  // Set under the same mutex as the interrupts: a lesson from open() is either in the map by now
  // or refused.
  stopping_ = true;
  for (const auto& [id, lesson] : lessons_) lesson->console().interrupt(signal);
}

void LessonRegistry::waitUntilEmpty() {
  {
    std::unique_lock lock(mutex_);
    emptied_.wait(lock, [this] { return lessons_.empty(); });
  }
  // The map empties inside ended(), while the last lesson may still be returning from its
  // callback; joining waits for that too.
  joinFinished();
}

void LessonRegistry::ended(ServedLesson& lesson, const LessonEnding& ending) {
  // Called before the mutex is taken, so the watcher may ask the registry, and find() still knows
  // the lesson.
  if (endedWatcher_) endedWatcher_(lesson, ending);
  LessonSnapshot last = lesson.endedSnapshot();
  std::lock_guard lock(mutex_);
  const auto found = lessons_.find(lesson.id());
  if (found == lessons_.end()) return;
  // Kept before it is erased, so the lesson does not lose its last owner here. It is not joined at
  // this point, as the call comes from the lesson's own ending.
  finished_.push_back(found->second);
  lessons_.erase(found);
  ended_.push_back({std::move(last), std::chrono::steady_clock::now()});
  pruneEnded();
  if (lessons_.empty()) emptied_.notify_all();
}

// No more are kept than can run at once, so that a long day does not add up.
void LessonRegistry::pruneEnded() const {
  const auto now = std::chrono::steady_clock::now();
  // Entries stand in the order they ended, so the loop can stop at the first young enough. With
  // endedShownFor at 60 seconds, ages 90, 61 and 20 leave only the last.
  while (!ended_.empty() && (now - ended_.front().at >= settings_.endedShownFor || ended_.size() > settings_.maxLessons))
    ended_.pop_front();
}

void LessonRegistry::joinFinished() {
  std::vector<std::shared_ptr<ServedLesson>> finished;
  {
    std::lock_guard lock(mutex_);
    // Taken out in one swap, so each lesson is joined by one caller and the joins run without the
    // mutex, which a lesson still ending may need.
    finished.swap(finished_);
  }
  for (const auto& lesson : finished) lesson->join();
}

}  // namespace serve
