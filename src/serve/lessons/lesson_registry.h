#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/lessons/item_shelf.h"
#include "serve/lessons/served_lesson.h"

namespace serve {

// A lesson's id: this many random bytes, in lower-case hex.
inline constexpr std::size_t lessonIdBytes = 16;

struct RegistrySettings {
  // The drives resolved at start-up; every lesson gets its own copy.
  frame::DosDrives drives;
  console::web::WebSettings web;
  std::size_t maxLessons = 60;
  // How long a lesson that has ended still shows in the list, as ended.
  std::chrono::milliseconds endedShownFor = std::chrono::minutes(5);
  // Where the lessons keep their journals; none kept without it.
  JournalFolder* journals = nullptr;
  // The threads of the lessons and their network, and the connections each takes before the next is used.
  int threads = 1;
  std::size_t connectionsPerThread = SIZE_MAX;
  // The classroom's sets of items; without it every lesson plays the built-in table.
  ItemShelf* shelf = nullptr;
};

// Every running lesson of the classroom, by its unguessable id. A lesson
// leaves when its run is over; nothing but the result folder is shared
// between lessons.
class LessonRegistry {
 public:
  // Told in a lesson's turn when its run is over.
  using EndedWatcher = std::function<void(const ServedLesson&, const LessonEnding&)>;

  explicit LessonRegistry(RegistrySettings settings, EndedWatcher ended = {});
  ~LessonRegistry();
  LessonRegistry(const LessonRegistry&) = delete;
  LessonRegistry& operator=(const LessonRegistry&) = delete;

  enum class Refusal {
    none,
    // Every place is taken, or the server stops.
    full,
    // The client has as many lessons whose students have not registered yet as it may.
    tooManyNew,
  };
  struct Opened {
    std::shared_ptr<ServedLesson> lesson;
    Refusal refusal = Refusal::none;
  };
  // A new lesson, started, for the client at `origin`, which may hold at most
  // `newPerOrigin` lessons not yet registered; on `seat`, it starts at the pace the seat was given last.
  // A lesson opened while the class is paused waits with the others.
  Opened open(const std::string& origin = {}, std::size_t newPerOrigin = SIZE_MAX, const std::string& seat = {});
  // The lessons the server before this one left unfinished, started again from
  // their journals with their ids, each waiting for its page as after a lost
  // connection; how many. Only before any lesson opens.
  std::size_t resume();
  std::shared_ptr<ServedLesson> find(std::string_view id) const;
  // The lesson a page names by its id, compared with every running lesson's in constant time: how
  // long the answer takes tells nothing of the ids it did not match.
  std::shared_ptr<ServedLesson> findNamed(std::string_view id) const;
  // The newest lesson that waits for its page, which was last on the device of that digest, and
  // whose student has given a login name: the one that device's next page is offered. None for
  // none; a lesson whose page is still there (in another tab) is not offered.
  std::shared_ptr<ServedLesson> waitingFor(std::string_view device) const;
  // The running lessons and those that ended lately, in the order they started.
  std::vector<LessonSnapshot> list() const;
  std::size_t running() const;
  // The lessons whose run is not over, in no particular order.
  std::vector<std::shared_ptr<ServedLesson>> runningLessons() const;
  std::size_t capacity() const { return settings_.maxLessons; }
  // The threads the lessons take turns on, with the network of their pages.
  LessonHall& hall() { return hall_; }
  const frame::DosDrives& drives() const { return settings_.drives; }
  // Null when the classroom has none.
  ItemShelf* shelf() const { return settings_.shelf; }

  // The teacher's pace for one lesson (one of `paces`), which its seat keeps for the next lesson on
  // it; false when no such lesson runs.
  bool setPace(std::string_view id, int pace);
  static bool isPace(long long times);

  // The class's pause: every running lesson's clock stands, and those that open meanwhile wait
  // too, until the teacher goes on or, `lasting`, by itself after that; how many lessons it stood.
  std::size_t pauseAll(std::optional<std::chrono::seconds> lasting);
  void goOnAll();
  struct ClassPause {
    bool paused = false;
    std::optional<std::chrono::steady_clock::time_point> endsAt;
    friend bool operator==(const ClassPause&, const ClassPause&) = default;
  };
  ClassPause classPause() const;

  // The server stops: every run is cut off; no new lesson opens.
  void stopAll(int signal);
  // Waits until every run is over and has returned.
  void waitUntilEmpty();

 private:
  void ended(ServedLesson& lesson, const LessonEnding& ending);
  void joinFinished();
  // With the mutex held.
  void pruneEnded() const;
  struct Places {
    std::size_t taken = 0;
    std::size_t unregisteredFromOrigin = 0;
  };
  Places placesTaken(const std::string& origin) const;
  // A lesson that opens while the class is paused waits with the others.
  void pauseOne(ServedLesson& lesson);

  const RegistrySettings settings_;
  const EndedWatcher endedWatcher_;
  // Every lesson takes its turns on one of its threads; ahead of the lessons, so that it ends after them.
  LessonHall hall_;
  mutable std::mutex mutex_;
  std::condition_variable emptied_;
  std::map<std::string, std::shared_ptr<ServedLesson>, std::less<>> lessons_;
  // Lessons whose run is over, kept until they are joined.
  std::vector<std::shared_ptr<ServedLesson>> finished_;
  struct EndedLesson {
    LessonSnapshot last;
    std::chrono::steady_clock::time_point at;
  };
  // Oldest first; pruned as they are listed.
  mutable std::deque<EndedLesson> ended_;
  int serials_ = 0;
  bool stopping_ = false;
  // The pace each seat was given last; a seat not here goes at the normal pace.
  std::map<std::string, int, std::less<>> seatPaces_;
  ClassPause pause_;
};

}  // namespace serve
