/*
 * Keeps the open connections in one table and orders those that wait by a rising ticket, so the
 * lowest ticket is the oldest. Methods change the maps under the mutex and gather close callbacks
 * in a local list, which run() calls once the lock is released, so a callback may come back into
 * the table without deadlock. A connection chosen for closing keeps its entry until remove(), and
 * working() before then takes it back.
 */
#include "serve/net/connection_table.h"

#include <vector>

namespace serve {

namespace {

// Connections being closed to make room still hold their descriptors a moment;
// beyond this many of them a newcomer waits for the next accept instead.
constexpr std::size_t closingAtMost = 16;

}  // namespace

std::optional<ConnectionTable::Id> ConnectionTable::admit(const std::string& address) {
  Closes closes;
  std::optional<Id> admitted;
  {
    std::lock_guard lock(mutex_);
    // Each pass moves one waiting connection into closing_, which lowers the difference by one:
    // with 100 entries, 3 closing and a cap of 97, one close brings it to 96 and ends the loop. It
    // also ends when nobody waits.
    while (entries_.size() - closing_ >= caps_.connections && closeOldestOf(waiting_, closes)) {
    }
    if (entries_.size() - closing_ < caps_.connections && closing_ <= closingAtMost) {
      const Id id = nextId_++;
      Entry& entry = entries_[id];
      entry.address = address;
      startWaiting(id, entry, closes);
      admitted = id;
    }
  }
  run(closes);
  return admitted;
}

void ConnectionTable::closeWith(Id id, std::function<void()> close) {
  Closes closes;
  {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) return;
    found->second.close = std::move(close);
    // Chosen to make room before it could be told how.
    if (found->second.closing) closes.push_back(found->second.close);
  }
  run(closes);
}

void ConnectionTable::waiting(Id id) {
  Closes closes;
  {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    // One that waits already keeps its ticket, so a repeated call does not make it look younger.
    if (found == entries_.end() || found->second.closing || found->second.waitingSince != 0) return;
    startWaiting(id, found->second, closes);
  }
  run(closes);
}

void ConnectionTable::working(Id id) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(id);
  if (found == entries_.end()) return;
  stopWaiting(found->second);
  // At work before its close came: it is kept, and the next newcomer makes the room.
  if (found->second.closing) {
    found->second.closing = false;
    --closing_;
  }
}

bool ConnectionTable::closing(Id id) const {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(id);
  return found != entries_.end() && found->second.closing;
}

void ConnectionTable::attribute(Id id, const std::string& address) {
  Closes closes;
  {
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end() || found->second.address == address) return;
    Entry& entry = found->second;
    const bool wasWaiting = entry.waitingSince != 0;
    // Must come before the address changes, since the entry is found in the per-address map under
    // its old one. Waiting again then draws a new ticket, behind the others.
    stopWaiting(entry);
    entry.address = address;
    if (wasWaiting) startWaiting(id, entry, closes);
  }
  run(closes);
}

void ConnectionTable::remove(Id id) {
  std::lock_guard lock(mutex_);
  const auto found = entries_.find(id);
  if (found == entries_.end()) return;
  stopWaiting(found->second);
  // closing_ has to equal the number of entries with the flag set, because admit() subtracts it
  // from the unsigned size.
  if (found->second.closing) --closing_;
  entries_.erase(found);
  if (entries_.empty()) lastClosed_.notify_all();
}

bool ConnectionTable::closeOldest() {
  Closes closes;
  bool closed = false;
  {
    std::lock_guard lock(mutex_);
    closed = closeOldestOf(waiting_, closes);
  }
  run(closes);
  return closed;
}

std::size_t ConnectionTable::open() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

bool ConnectionTable::waitUntilNoneOpen(std::chrono::steady_clock::time_point until) const {
  std::unique_lock lock(mutex_);
  return lastClosed_.wait_until(lock, until, [this] { return entries_.empty(); });
}

std::size_t ConnectionTable::waitingFrom(const std::string& address) const {
  std::lock_guard lock(mutex_);
  const auto found = waitingByAddress_.find(address);
  return found == waitingByAddress_.end() ? 0 : found->second.size();
}

void ConnectionTable::startWaiting(Id id, Entry& entry, Closes& closes) {
  // Done before the entry has a ticket, so the newcomer cannot be the one closed. With a cap of 64
  // and 64 waiting, the oldest goes and this one becomes the 64th. An unknown address is held to
  // no such cap.
  if (!entry.address.empty()) keepAddressCap(entry.address, closes);
  entry.waitingSince = nextWait_++;
  waiting_.emplace(entry.waitingSince, id);
  if (!entry.address.empty()) waitingByAddress_[entry.address].emplace(entry.waitingSince, id);
}

void ConnectionTable::stopWaiting(Entry& entry) {
  if (entry.waitingSince == 0) return;
  waiting_.erase(entry.waitingSince);
  if (const auto byAddress = waitingByAddress_.find(entry.address); byAddress != waitingByAddress_.end()) {
    byAddress->second.erase(entry.waitingSince);
    // Empty inner maps are dropped, so addresses without waiting connections don't pile up.
    if (byAddress->second.empty()) waitingByAddress_.erase(byAddress);
  }
  entry.waitingSince = 0;
}

// One address's waiting connections, one fewer than its cap, so that one more may wait.
void ConnectionTable::keepAddressCap(const std::string& address, Closes& closes) {
  while (caps_.waitingPerAddress > 0) {
    // Looked up afresh on each pass, as closeEntry() may have erased the inner map.
    const auto byAddress = waitingByAddress_.find(address);
    if (byAddress == waitingByAddress_.end() || byAddress->second.size() < caps_.waitingPerAddress) return;
    closeEntry(byAddress->second.begin()->second, closes);
  }
}

bool ConnectionTable::closeOldestOf(const std::map<std::uint64_t, Id>& waiting, Closes& closes) {
  if (waiting.empty()) return false;
  closeEntry(waiting.begin()->second, closes);
  return true;
}

void ConnectionTable::closeEntry(Id id, Closes& closes) {
  Entry& entry = entries_.at(id);
  stopWaiting(entry);
  entry.closing = true;
  ++closing_;
  // A copy is queued, so it can still be called if the entry is removed after the lock is
  // released. When no callback is set yet, closeWith() runs it on arrival.
  if (entry.close) closes.push_back(entry.close);
}

void ConnectionTable::run(Closes& closes) {
  for (const auto& close : closes) close();
}

}  // namespace serve
