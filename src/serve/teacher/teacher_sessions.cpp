/*
 * Keeps the open sessions in one list behind a mutex, in the order they were opened. Opening one
 * first drops those past their end, while checking and closing find theirs by scanning the whole
 * list.
 */
#include "serve/teacher/teacher_sessions.h"

#include <openssl/crypto.h>

#include <algorithm>

#include "console/host/guarded_file.h"

namespace serve {

namespace {

constexpr std::size_t sessionIdBytes = 32;

}  // namespace

std::string TeacherSessions::open(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  std::erase_if(sessions_, [now](const Session& session) { return session.ends <= now; });
  // New sessions go to the end, so the first is the oldest: with 64 allowed, the 65th ends it.
  if (sessions_.size() >= settings_.most) sessions_.erase(sessions_.begin());
  sessions_.push_back({console::randomHex(sessionIdBytes), now + settings_.length});
  return sessions_.back().id;
}

// Takes no lock itself, so callers must hold mutex_.
std::size_t TeacherSessions::find(std::string_view id) const {
  std::size_t found = sessions_.size();
  // Every session is compared, each in constant time: no answer tells how near a guess came.
  for (std::size_t i = 0; i < sessions_.size(); ++i) {
    const std::string& kept = sessions_[i].id;
    if (kept.size() == id.size() && CRYPTO_memcmp(kept.data(), id.data(), id.size()) == 0) found = i;
  }
  return found;
}

bool TeacherSessions::valid(std::string_view id, Clock::time_point now) {
  if (id.empty()) return false;
  std::lock_guard lock(mutex_);
  const std::size_t found = find(id);
  // An ended session stays in the list until the next open, so its end is tested here too.
  return found < sessions_.size() && sessions_[found].ends > now;
}

void TeacherSessions::close(std::string_view id) {
  if (id.empty()) return;
  std::lock_guard lock(mutex_);
  const std::size_t found = find(id);
  if (found < sessions_.size()) sessions_.erase(sessions_.begin() + static_cast<std::ptrdiff_t>(found));
}

}  // namespace serve
