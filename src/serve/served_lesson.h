#pragma once

#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/web/web_backend.h"
#include "frame/dos_drives.h"
#include "lesson/screen_chain.h"

namespace serve {

// How a lesson's run ended, as its page is told.
struct LessonEnding {
  enum class Kind {
    // Menu "1": the run is over.
    finished,
    // A failure ended it; the report is on the screen too.
    failed,
    // The server stopped, or the page was gone for longer than the grace period.
    cutOff,
  };
  Kind kind = Kind::finished;
  std::string failureReport;
  std::string failureExplanation;
  std::optional<std::filesystem::path> savedResultFile;
};

// What a list of the running lessons shows of one.
struct LessonSnapshot {
  std::string id;
  int serial = 0;
  std::string loginName;
  std::string classSection;
  int itemNumber = 0;
  int score = 0;
  // The 25 rows as the page shows them, in UTF-8.
  std::vector<std::string> rows;
  bool ended = false;
  // Grows with every change of the screen or of the facts above: a list shows a lesson again only when it grew.
  std::uint64_t version = 0;
};

// One student's lesson on the server: its web console and its own thread,
// which runs the lesson from the one place runs start from.
class ServedLesson {
 public:
  ServedLesson(std::string id, int serial, frame::DosDrives drives, console::web::WebSettings settings);
  ~ServedLesson();
  ServedLesson(const ServedLesson&) = delete;
  ServedLesson& operator=(const ServedLesson&) = delete;

  // The capability that re-attaches a page: never shown in a log.
  const std::string& id() const { return id_; }
  // A number for the logs.
  int serial() const { return serial_; }
  console::web::WebBackend& console() { return backend_; }

  // Runs the lesson on a thread of its own; `ended` is called there when it is over.
  void start(std::function<void(ServedLesson&)> ended);
  void join();
  std::optional<LessonEnding> ending() const;
  LessonSnapshot snapshot() const;

 private:
  class WatchedDisplay;
  void run(const std::function<void(ServedLesson&)>& ended);
  void record(const frame::LessonState& state);

  const std::string id_;
  const int serial_;
  const frame::DosDrives drives_;
  console::web::WebBackend backend_;
  std::thread thread_;

  mutable std::mutex mutex_;
  std::optional<LessonEnding> ending_;
  frame::Player player_;
  int itemNumber_ = 0;
  std::uint64_t factChanges_ = 0;
};

}  // namespace serve
