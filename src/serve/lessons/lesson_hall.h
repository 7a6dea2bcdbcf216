#pragma once

#include <boost/asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "console/web/web_backend.h"
#include "serve/lessons/file_tickets.h"

namespace serve {

// Deadlines are met to the nearest point of a grid of this span, so that the
// lessons due within one span wake together: the hall's tick.
inline constexpr std::chrono::milliseconds hallTick{2};

// Work of the network's side that waits until the lessons of its thread have
// had their turn: the screens they changed go to their pages together.
class AfterTurns {
 public:
  virtual ~AfterTurns() = default;
  virtual void afterTurns() = 0;
};

// The threads the server runs on. Each runs a share of the network, on an
// io_context of its own, and the lessons of the pages it serves, as fibers
// beside the network's handlers: a lesson sleeps to its deadline without a
// thread of its own, the lessons due within the same two milliseconds are
// woken together by one wake-up of their thread, and what they changed goes
// to their pages from that same thread, once all of them have had their turn,
// without a hand-off to another thread.
// A lesson's calls to the host's files go through OffThreadFiles.
// A lesson in the hall sleeps only through hallWaitSignal() (or a fiber's
// future): a wait of its own on a thread's primitive would hold up every lesson
// of its thread. Nor may it sleep inside a catch handler: the fibers of one
// thread share its record of the exceptions being handled. The network's
// handlers run on the thread's own stack, between the lessons' turns; they
// never sleep.
class LessonHall {
 public:
  // `fill`: the connections a thread takes before the next thread is given any,
  // so that a small class costs the wake-ups of one thread only.
  explicit LessonHall(int threads = 1, std::size_t fill = SIZE_MAX);
  // Waits until every lesson started has returned.
  ~LessonHall();
  LessonHall(const LessonHall&) = delete;
  LessonHall& operator=(const LessonHall&) = delete;

  int threads() const { return static_cast<int>(threads_.size()); }
  boost::asio::io_context& network(int thread);
  // The caller runs on that thread of this hall.
  bool isHere(int thread) const;

  // A connection's place on one of the threads, for as long as it lives.
  class Seat {
   public:
    Seat() = default;
    Seat(Seat&& other) noexcept : hall_(std::exchange(other.hall_, nullptr)), thread_(other.thread_) {}
    Seat& operator=(Seat&&) = delete;
    ~Seat();
    int thread() const { return thread_; }

   private:
    friend class LessonHall;
    Seat(LessonHall* hall, int thread) : hall_(hall), thread_(thread) {}
    LessonHall* hall_ = nullptr;
    int thread_ = 0;
  };
  // The first thread that has room, else the one with the fewest connections.
  Seat seat();

  // Runs `lesson` beside the others: on the caller's thread when it is one of
  // the hall's (where the lesson's page is), else on the thread a new connection would get.
  void start(std::function<void()> lesson);

  // On one of the hall's threads: `work` is done once the lessons there have
  // had their turn (at the latest before the thread next waits), once for each time it is asked.
  static void afterTurns(std::shared_ptr<AfterTurns> work);

  // The lessons' turns at the descriptors kept for their files.
  FileTickets& fileTickets() { return fileTickets_; }

 private:
  class Turns;
  int leastTaken() const;

  const std::size_t fill_;
  FileTickets fileTickets_;
  // Ahead of the threads: a connection's seat may be let go of as its thread's network ends.
  std::vector<std::atomic<std::size_t>> seated_;
  std::vector<std::unique_ptr<Turns>> threads_;
};

// The sleep of a lesson in the hall, woken from any thread; it works for a plain thread too.
std::unique_ptr<console::web::WaitSignal> hallWaitSignal();

}  // namespace serve
