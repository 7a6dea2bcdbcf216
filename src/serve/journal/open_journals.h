#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace serve {

// The lessons' journal files kept open, at most as many as the limit of open
// files leaves them. A journal whose file is closed opens it again for its
// next write, in the place of one not written lately, which is closed; so the
// journals being written keep their files open, whichever they are.
// Which one is closed is chosen as a clock does: each journal is marked as it
// writes, and the hand goes round, clearing the marks, to the first unmarked.
class OpenJournals {
 public:
  // A journal as the files kept open see it.
  class Member {
   public:
    virtual ~Member() = default;
    // Closes its file unless it is being written now; false then. Called with the files' own lock held.
    virtual bool closeIfIdle() = 0;
    // Set at each write, without a lock.
    void written() { writtenLately_.store(true, std::memory_order_relaxed); }

   private:
    friend class OpenJournals;
    std::atomic<bool> writtenLately_{false};
    // Its place in the round, under the files' lock.
    std::size_t place_ = SIZE_MAX;
  };

  explicit OpenJournals(std::size_t most = SIZE_MAX) : most_(most) {}
  OpenJournals(const OpenJournals&) = delete;
  OpenJournals& operator=(const OpenJournals&) = delete;

  // Before any journal opens.
  void keepAtMost(std::size_t most);
  // `journal` has opened its file: kept open, another closed if that makes one
  // too many. False when none could be closed (all are being written): the
  // journal closes its own after its write.
  bool opened(Member& journal);
  // It has closed its file, or goes.
  void closed(Member& journal);
  std::size_t open() const;

 private:
  // With the lock held.
  bool closeOne();
  void drop(std::size_t place);

  mutable std::mutex mutex_;
  std::vector<Member*> round_;
  std::size_t hand_ = 0;
  std::size_t most_;
};

}  // namespace serve
