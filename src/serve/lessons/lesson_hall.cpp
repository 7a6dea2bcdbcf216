#include "serve/lessons/lesson_hall.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/fiber/algo/algorithm.hpp>
#include <boost/fiber/condition_variable.hpp>
#include <boost/fiber/context.hpp>
#include <boost/fiber/fiber.hpp>
#include <boost/fiber/operations.hpp>
#include <boost/fiber/protected_fixedsize_stack.hpp>
#include <boost/fiber/scheduler.hpp>
#include <chrono>
#include <thread>
#include <vector>

namespace serve {

namespace {

namespace asio = boost::asio;
namespace fibers = boost::fibers;
using Clock = std::chrono::steady_clock;

// Room for a lesson's calls: the lesson's own are shallow, the file service's deeper.
// Touched pages only are memory; the page below is a guard.
constexpr std::size_t lessonStackBytes = 1024 * 1024;

// A deadline met early, to the nearest tick, counts as reached. A screen in a
// browser changes every 16.7 ms: a millisecond either way is not seen.
constexpr auto wakeGrid = hallTick;
// Lessons that are ready turn after turn (a thread with more than it can carry)
// still let the network in this often.
constexpr auto networkAtLeastEvery = hallTick;

Clock::time_point nearestOnGrid(Clock::time_point at) {
  return Clock::time_point((at.time_since_epoch() + wakeGrid / 2) / wakeGrid * wakeGrid);
}

class FiberWaitSignal final : public console::web::WaitSignal {
 public:
  void waitUntil(std::unique_lock<std::mutex>& lock, Deadline deadline) override {
    if (!deadline) return changed_.wait(lock);
    // Not moved into the past: that deadline is not one the lesson takes as reached (its grace period).
    Clock::time_point aim = nearestOnGrid(*deadline);
    if (aim <= Clock::now()) aim = *deadline;
    changed_.wait_until(lock, aim);
  }
  void notifyAll() override { changed_.notify_all(); }
  std::chrono::nanoseconds earliness() const override { return wakeGrid / 2; }

 private:
  fibers::condition_variable_any changed_;
};

// A thread's fibers take turns without a lock between them: their turns never overlap.
struct NoLock {
  void lock() {}
  void unlock() {}
};

}  // namespace

// One thread of the hall: its network and its lessons. The thread's own fiber
// runs the network's handlers; the scheduler below wakes it whenever no lesson
// is ready, to wait on the network until the next lesson's deadline.
class LessonHall::Turns {
 public:
  Turns() : work_(asio::make_work_guard(io_)), thread_([this] { run(); }) {}
  ~Turns() {
    asio::post(io_, [this] {
      closing_ = true;
      networkDue_ = true;
      wake_.notify_all();
    });
    thread_.join();
  }

  asio::io_context& io() { return io_; }
  bool isHere() const { return here == this; }

  // On this thread.
  void begin(std::function<void()> lesson) {
    ++running_;
    fibers::fiber(std::allocator_arg, fibers::protected_fixedsize_stack(lessonStackBytes),
                  [this, lesson = std::move(lesson)] {
                    lesson();
                    --running_;
                  })
        .detach();
  }

  void afterTurns(std::shared_ptr<AfterTurns> work) { afterTurns_.push_back(std::move(work)); }

  static thread_local Turns* here;

 private:
  class Scheduling;

  void run() {
    here = this;
    fibers::use_scheduling_algorithm<Scheduling>(*this);
    NoLock unlocked;
    for (;;) {
      wake_.wait(unlocked, [this] { return networkDue_; });
      networkDue_ = false;
      if (closing_ && running_ == 0) return;
      networkTurn();
    }
  }

  // The lessons have had their turn: their pages are written to, then the
  // network is heard, waiting for it until the next deadline when no lesson is ready.
  void networkTurn() {
    doAfterTurns();
    if (mayWait_) {
      if (until_ != Clock::time_point::max() && until_ != armed_) {
        armed_ = until_;
        deadline_.expires_at(until_);
        deadline_.async_wait([this](const boost::system::error_code& error) {
          if (!error) armed_ = {};
        });
      }
      io_.run_one();
    }
    io_.poll();
    doAfterTurns();
    lastNetwork_ = Clock::now();
  }

  void doAfterTurns() {
    // Swapped out first: what the work asks for comes in the next turn.
    doing_.swap(afterTurns_);
    for (const auto& work : doing_) work->afterTurns();
    doing_.clear();
  }

  // Called by the scheduler, on this thread, between fibers.
  void wakeNetwork(bool mayWait, Clock::time_point until) {
    mayWait_ = mayWait;
    until_ = until;
    networkDue_ = true;
    wake_.notify_all();
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::steady_timer deadline_{io_};
  Clock::time_point armed_{};
  fibers::condition_variable_any wake_;
  bool networkDue_ = true;
  bool mayWait_ = false;
  Clock::time_point until_ = Clock::time_point::max();
  Clock::time_point lastNetwork_{};
  bool closing_ = false;
  std::size_t running_ = 0;
  std::vector<std::shared_ptr<AfterTurns>> afterTurns_;
  std::vector<std::shared_ptr<AfterTurns>> doing_;
  std::thread thread_;
};

thread_local LessonHall::Turns* LessonHall::Turns::here = nullptr;

// Round robin among the ready fibers; when none is ready the thread's own fiber
// is woken to wait on the network, so that the handlers run on the thread's
// stack, not on the scheduler's small one.
class LessonHall::Turns::Scheduling final : public fibers::algo::algorithm {
 public:
  explicit Scheduling(Turns& turns) : turns_(turns) {}

  // The network's fiber, and the lessons it wakes (a key, a page come back), go first: a key
  // shows as soon as its lesson has drawn it, not after every lesson due at the same tick.
  void awakened(fibers::context* fiber) noexcept override {
    const bool first = fiber->is_context(fibers::type::main_context) ||
                       fibers::context::active()->is_context(fibers::type::main_context);
    if (first) ready_.push_front(*fiber);
    else ready_.push_back(*fiber);
  }

  fibers::context* pick_next() noexcept override {
    // Among many lessons due at the same tick, the network still gets its turn this often.
    // (Not while the network's own fiber goes to sleep: it holds its condition's lock then.)
    if (!turns_.networkDue_ && !fibers::context::active()->is_context(fibers::type::main_context) &&
        Clock::now() - turns_.lastNetwork_ >= networkAtLeastEvery)
      turns_.wakeNetwork(false, Clock::time_point::max());
    if (ready_.empty()) return nullptr;
    fibers::context* next = &ready_.front();
    ready_.pop_front();
    return next;
  }

  bool has_ready_fibers() const noexcept override { return !ready_.empty(); }

  // Nothing is ready: the thread's own fiber waits on the network until `until`.
  void suspend_until(const Clock::time_point& until) noexcept override {
    if (!turns_.networkDue_) turns_.wakeNetwork(true, until);
  }

  // A fiber of this thread was made ready from another thread: the network's wait ends.
  void notify() noexcept override { asio::post(turns_.io_, [] {}); }

 private:
  Turns& turns_;
  fibers::scheduler::ready_queue_type ready_;
};

LessonHall::LessonHall(int threads, std::size_t fill) : fill_(std::max<std::size_t>(fill, 1)), seated_(std::max(threads, 1)) {
  for (int i = 0; i < std::max(threads, 1); ++i) threads_.push_back(std::make_unique<Turns>());
}

LessonHall::~LessonHall() = default;

asio::io_context& LessonHall::network(int thread) { return threads_.at(static_cast<std::size_t>(thread))->io(); }

bool LessonHall::isHere(int thread) const { return threads_.at(static_cast<std::size_t>(thread))->isHere(); }

int LessonHall::leastTaken() const {
  int least = 0;
  for (int i = 0; i < threads(); ++i) {
    const std::size_t taken = seated_[static_cast<std::size_t>(i)].load();
    if (taken < fill_) return i;
    if (taken < seated_[static_cast<std::size_t>(least)].load()) least = i;
  }
  return least;
}

LessonHall::Seat LessonHall::seat() {
  const int thread = leastTaken();
  ++seated_[static_cast<std::size_t>(thread)];
  return {this, thread};
}

LessonHall::Seat::~Seat() {
  if (hall_) --hall_->seated_[static_cast<std::size_t>(thread_)];
}

void LessonHall::start(std::function<void()> lesson) {
  for (const auto& turns : threads_) {
    if (turns->isHere()) return turns->begin(std::move(lesson));
  }
  Turns& turns = *threads_[static_cast<std::size_t>(leastTaken())];
  asio::post(turns.io(), [&turns, lesson = std::move(lesson)]() mutable { turns.begin(std::move(lesson)); });
}

void LessonHall::afterTurns(std::shared_ptr<AfterTurns> work) { Turns::here->afterTurns(std::move(work)); }

std::unique_ptr<console::web::WaitSignal> hallWaitSignal() { return std::make_unique<FiberWaitSignal>(); }

}  // namespace serve
