#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace serve {

// Checks the teacher's password against its kept hash on a thread of its own,
// one at a time: scrypt takes a good part of a second and tens of megabytes,
// which the network thread must not wait for and a flood must not multiply.
class PasswordChecker {
 public:
  explicit PasswordChecker(std::size_t waiting = 4);
  ~PasswordChecker();
  PasswordChecker(const PasswordChecker&) = delete;
  PasswordChecker& operator=(const PasswordChecker&) = delete;

  // Queues a check; `done` is told on the checker's thread whether the password
  // matched. False, and nothing queued, when `waiting` checks wait already.
  bool check(std::string password, std::string kept, std::function<void(bool)> done);
  // Ends the thread: a check under way is finished first, and those waiting are dropped untold.
  void stop();

 private:
  struct Check {
    std::string password;
    std::string kept;
    std::function<void(bool)> done;
  };
  void run();

  const std::size_t waiting_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Check> checks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace serve
