#include "serve/teacher/password_checker.h"

#include <openssl/crypto.h>

#include "serve/teacher/teacher_password.h"

namespace serve {

PasswordChecker::PasswordChecker(std::size_t waiting) : waiting_(waiting), thread_([this] { run(); }) {}

PasswordChecker::~PasswordChecker() { stop(); }

void PasswordChecker::stop() {
  std::deque<Check> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(checks_);
  }
  wake_.notify_one();
  if (!thread_.joinable()) return;
  // The last owner may let go of the checker in a check's own answer.
  if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
  else thread_.join();
}

bool PasswordChecker::check(std::string password, std::string kept, std::function<void(bool)> done) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || checks_.size() >= waiting_) return false;
    checks_.push_back({std::move(password), std::move(kept), std::move(done)});
  }
  wake_.notify_one();
  return true;
}

void PasswordChecker::run() {
  for (;;) {
    Check next;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !checks_.empty(); });
      if (stopping_) return;
      next = std::move(checks_.front());
      checks_.pop_front();
    }
    const bool matched = passwordMatches(next.password, next.kept);
    // The password leaves no copy in memory once it has been checked.
    OPENSSL_cleanse(next.password.data(), next.password.size());
    next.done(matched);
  }
}

}  // namespace serve
