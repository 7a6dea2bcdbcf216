#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "console/web/web_backend.h"

namespace serve {

// Deadlines are met to the nearest point of a grid of this span, so that the
// lessons due within one span wake together: the hall's tick.
inline constexpr std::chrono::milliseconds hallTick{2};

// The threads the served lessons take turns on. Each lesson runs as a fiber:
// it sleeps to its deadline without a thread of its own, and the lessons due
// within the same two milliseconds are woken together, by one wake-up of their
// thread, instead of a thread each woken on its own some twenty times a second.
// A lesson's calls to the host's files go through OffThreadFiles.
// A lesson in the hall sleeps only through hallWaitSignal() (or a fiber's
// future): a wait of its own on a thread's primitive would hold up every lesson
// of its thread. Nor may it sleep inside a catch handler: the fibers of one
// thread share its record of the exceptions being handled.
class LessonHall {
 public:
  explicit LessonHall(int threads = 1);
  // Waits until every lesson started has returned.
  ~LessonHall();
  LessonHall(const LessonHall&) = delete;
  LessonHall& operator=(const LessonHall&) = delete;

  // Runs `lesson` on one of the hall's threads, beside the others there.
  void start(std::function<void()> lesson);

 private:
  class Turns;
  std::vector<std::unique_ptr<Turns>> threads_;
  std::atomic<std::size_t> started_ = 0;
};

// The sleep of a lesson in the hall, woken from any thread; it works for a plain thread too.
std::unique_ptr<console::web::WaitSignal> hallWaitSignal();

}  // namespace serve
