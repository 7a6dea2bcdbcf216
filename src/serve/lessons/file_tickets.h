#pragma once

#include <boost/fiber/condition_variable.hpp>
#include <boost/fiber/mutex.hpp>
#include <cstddef>

namespace serve {

// The lessons that may hold files of the host open at once beside their
// journals: the scores folder's lock, the result file being written, a look
// into a folder. More lessons than these take turns; one writer at a time holds
// a folder's lock anyway, so a class that ends at once is not written slower.
inline constexpr std::size_t fileTickets = 32;
// What one lesson holds at most meanwhile: the folder's lock, its result file and a look into the folder.
inline constexpr std::size_t descriptorsPerTicket = 3;
// The lessons whose new run's journal is written at once, each with one file
// open beside its journal's: a class whose runs start together takes turns.
inline constexpr std::size_t runStartTickets = 16;

// The turns at that reserve. A lesson waits for its turn as in any of its
// waits in the hall, letting the other lessons of its thread go on; it works
// for a plain thread too.
class FileTickets {
 public:
  explicit FileTickets(std::size_t count = fileTickets) : free_(count) {}
  FileTickets(const FileTickets&) = delete;
  FileTickets& operator=(const FileTickets&) = delete;

  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&& other) noexcept : tickets_(other.tickets_) { other.tickets_ = nullptr; }
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket() {
      if (tickets_) tickets_->giveBack();
    }

   private:
    friend class FileTickets;
    explicit Ticket(FileTickets* tickets) : tickets_(tickets) {}
    FileTickets* tickets_ = nullptr;
  };

  // Waits until a turn is free.
  Ticket take();
  std::size_t free();

 private:
  void giveBack();

  boost::fibers::mutex mutex_;
  boost::fibers::condition_variable freed_;
  std::size_t free_;
};

}  // namespace serve
