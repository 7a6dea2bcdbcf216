#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace serve {

struct ConnectionCaps {
  // Open at once, in all: what the descriptors leave for connections (descriptor_budget.h).
  std::size_t connections = 0;
  // Connections of one client address that wait for it at once.
  std::size_t waitingPerAddress = 64;
};

// Every connection of the server, as the limits see it. A connection that
// waits for its client (a request, an answer the client does not take, a
// page's first message, a braked token's turn) can be closed to make room; one at work (a lesson's page, the
// teacher's wall, a request being answered) is kept. So whoever holds many
// idle connections only ever pushes out their own oldest, and a new
// connection, the teacher's too, always gets in while any connection waits.
class ConnectionTable {
 public:
  using Id = std::uint64_t;

  explicit ConnectionTable(ConnectionCaps caps) : caps_(caps) {}

  // A new connection from `address` ("" while its client is not known yet, as
  // behind a trusted proxy), waiting. Room is made first: when every
  // connection is taken, the one that has waited longest is closed; when its
  // address has all its waiting connections already, that address's oldest.
  // Nothing when no room can be made.
  std::optional<Id> admit(const std::string& address);
  // How the connection is closed to make room; called on any thread, it must only post the close.
  void closeWith(Id id, std::function<void()> close);
  void waiting(Id id);
  void working(Id id);
  // Chosen to make room, and not at work since.
  bool closing(Id id) const;
  // The client, once a trusted proxy has named it.
  void attribute(Id id, const std::string& address);
  void remove(Id id);

  // Closes the connection that has waited longest, to free a descriptor; false when none waits.
  bool closeOldest();
  std::size_t open() const;
  // Blocks until no connection is open or `until` comes; whether none is.
  bool waitUntilNoneOpen(std::chrono::steady_clock::time_point until) const;
  std::size_t waitingFrom(const std::string& address) const;

 private:
  using Closes = std::vector<std::function<void()>>;
  struct Entry {
    std::string address;
    // Its place among the waiting, 0 while it works.
    std::uint64_t waitingSince = 0;
    std::function<void()> close;
    bool closing = false;
  };
  // With the mutex held: a close to call once it is released.
  void startWaiting(Id id, Entry& entry, Closes& closes);
  void stopWaiting(Entry& entry);
  bool closeOldestOf(const std::map<std::uint64_t, Id>& waiting, Closes& closes);
  void closeEntry(Id id, Closes& closes);
  void keepAddressCap(const std::string& address, Closes& closes);
  static void run(Closes& closes);

  const ConnectionCaps caps_;
  mutable std::mutex mutex_;
  mutable std::condition_variable lastClosed_;
  std::map<Id, Entry> entries_;
  // The waiting, oldest first, in all and by address.
  std::map<std::uint64_t, Id> waiting_;
  std::map<std::string, std::map<std::uint64_t, Id>, std::less<>> waitingByAddress_;
  std::size_t closing_ = 0;
  Id nextId_ = 1;
  std::uint64_t nextWait_ = 1;
};

}  // namespace serve
