#include "serve/journal/open_journals.h"

namespace serve {

void OpenJournals::keepAtMost(std::size_t most) {
  std::lock_guard lock(mutex_);
  most_ = most;
}

bool OpenJournals::opened(Member& journal) {
  std::lock_guard lock(mutex_);
  if (journal.place_ != SIZE_MAX) return true;
  if (round_.size() >= most_ && !closeOne()) return false;
  journal.place_ = round_.size();
  journal.writtenLately_.store(true, std::memory_order_relaxed);
  round_.push_back(&journal);
  return true;
}

void OpenJournals::closed(Member& journal) {
  std::lock_guard lock(mutex_);
  if (journal.place_ != SIZE_MAX) drop(journal.place_);
}

std::size_t OpenJournals::open() const {
  std::lock_guard lock(mutex_);
  return round_.size();
}

// Twice round at most: once to clear the marks, once more to find one of them idle.
bool OpenJournals::closeOne() {
  for (std::size_t tries = 2 * round_.size(); tries > 0 && !round_.empty(); --tries) {
    if (hand_ >= round_.size()) hand_ = 0;
    Member& at = *round_[hand_];
    if (!at.writtenLately_.exchange(false, std::memory_order_relaxed) && at.closeIfIdle()) {
      // The last one takes its place, where the hand is.
      drop(hand_);
      return true;
    }
    ++hand_;
  }
  return false;
}

void OpenJournals::drop(std::size_t place) {
  Member* const gone = round_[place];
  Member* const last = round_.back();
  round_[place] = last;
  last->place_ = place;
  round_.pop_back();
  gone->place_ = SIZE_MAX;
}

}  // namespace serve
