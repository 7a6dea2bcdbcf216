#include "serve/lessons/lesson_hall.h"

#include <boost/fiber/algo/round_robin.hpp>
#include <boost/fiber/buffered_channel.hpp>
#include <boost/fiber/condition_variable.hpp>
#include <boost/fiber/fiber.hpp>
#include <boost/fiber/mutex.hpp>
#include <boost/fiber/operations.hpp>
#include <boost/fiber/protected_fixedsize_stack.hpp>
#include <chrono>
#include <thread>
#include <vector>

namespace serve {

namespace {

namespace fibers = boost::fibers;
using Clock = std::chrono::steady_clock;

// Room for a lesson's calls: the lesson's own are shallow, the file service's deeper.
// Touched pages only are memory; the page below is a guard.
constexpr std::size_t lessonStackBytes = 1024 * 1024;
constexpr std::size_t arrivalsWaiting = 64;

// A deadline met early, to the nearest tick, counts as reached. A screen in a
// browser changes every 16.7 ms: a millisecond either way is not seen.
constexpr auto wakeGrid = hallTick;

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

}  // namespace

// One thread of the hall: lessons arrive from other threads and become its fibers.
class LessonHall::Turns {
 public:
  Turns() : thread_([this] { run(); }) {}
  ~Turns() {
    arrivals_.close();
    thread_.join();
  }
  void start(std::function<void()> lesson) { arrivals_.push(std::move(lesson)); }

 private:
  void run() {
    fibers::use_scheduling_algorithm<fibers::algo::round_robin>();
    fibers::mutex mutex;
    fibers::condition_variable ended;
    std::size_t running = 0;
    std::function<void()> lesson;
    while (arrivals_.pop(lesson) == fibers::channel_op_status::success) {
      ++running;
      fibers::fiber(std::allocator_arg, fibers::protected_fixedsize_stack(lessonStackBytes),
                    [&, lesson = std::move(lesson)] {
                      lesson();
                      std::lock_guard lock(mutex);
                      --running;
                      ended.notify_all();
                    })
          .detach();
    }
    std::unique_lock lock(mutex);
    ended.wait(lock, [&] { return running == 0; });
  }

  fibers::buffered_channel<std::function<void()>> arrivals_{arrivalsWaiting};
  std::thread thread_;
};

LessonHall::LessonHall(int threads) {
  for (int i = 0; i < std::max(threads, 1); ++i) threads_.push_back(std::make_unique<Turns>());
}

LessonHall::~LessonHall() = default;

void LessonHall::start(std::function<void()> lesson) {
  threads_[started_++ % threads_.size()]->start(std::move(lesson));
}

std::unique_ptr<console::web::WaitSignal> hallWaitSignal() { return std::make_unique<FiberWaitSignal>(); }

}  // namespace serve
