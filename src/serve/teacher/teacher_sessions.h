#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace serve {

// The teacher's signed-in browsers, each by a random session id kept in a
// cookie. Kept in memory only: a restart signs everybody out.
class TeacherSessions {
 public:
  using Clock = std::chrono::steady_clock;

  struct Settings {
    // A school day.
    std::chrono::seconds length = std::chrono::hours(10);
    // Sessions at once; a new one beyond them ends the oldest.
    std::size_t most = 64;
  };

  explicit TeacherSessions(Settings settings) : settings_(settings) {}

  // A new session's id.
  std::string open(Clock::time_point now);
  // Whether the id is that of a session not yet ended or past its day; compared in constant time.
  bool valid(std::string_view id, Clock::time_point now);
  void close(std::string_view id);
  std::chrono::seconds length() const { return settings_.length; }

 private:
  struct Session {
    std::string id;
    Clock::time_point ends;
  };
  // The index of the session with this id, or size() when none has it.
  std::size_t find(std::string_view id) const;

  const Settings settings_;
  std::mutex mutex_;
  std::vector<Session> sessions_;
};

}  // namespace serve
