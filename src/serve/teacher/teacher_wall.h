#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "console/web/screen_message.h"
#include "serve/lessons/lesson_registry.h"
#include "serve/lessons/served_lesson.h"
#include "serve/teacher/class_report_keeper.h"

namespace serve {

// Binary wall message: this kind byte, then for each tile that changed its
// serial (4 bytes, most significant first), the length of its screen message
// (2 bytes) and that screen message, as a student's page gets it.
inline constexpr auto wallScreensKind = static_cast<std::uint8_t>(console::web::MessageKind::wallScreens);

// The wall's order: by section, then login name; runs not yet registered last;
// the same in the order they started.
void sortForWall(std::vector<LessonSnapshot>& lessons);

// The list of lessons for scripts: an array of objects with id, loginName,
// classSection, itemNumber, score, stage, callsTeacher, seat, address,
// takenOver, resuming and the 25 rows as text.
std::string lessonsJson(const std::vector<LessonSnapshot>& lessons);

// The wall's news of a new class report: its version, when it was made, from
// how many result files, and the names of its tables.
std::string reportNews(const ReportCopy& report);

// The wall's news of the class's pause: {"classPause":{"paused":true,"secondsLeft":N}}, the
// seconds only for a pause that goes on by itself.
std::string classPauseNews(const LessonRegistry::ClassPause& pause, std::chrono::steady_clock::time_point now);

// What one teacher's wall has been sent, and what brings it up to date: a
// tile is sent only when something of it changed.
class WallView {
 public:
  struct Message {
    std::string bytes;
    bool binary = false;
  };

  // All lessons, in wall order. At most one text message (the tiles whose
  // details changed, the tiles gone, the order when it changed) and one binary
  // message (the screens that changed).
  std::vector<Message> catchUp(const std::vector<LessonSnapshot>& lessons);
  // One lesson only, for the screen the teacher has taken over.
  std::vector<Message> catchUpOne(const LessonSnapshot& lesson);

 private:
  struct Shown {
    std::string details;
    console::web::ScreenPicture picture;
    bool pictureShown = false;
  };

  void take(const LessonSnapshot& lesson, std::string& tiles, std::string& screens);

  std::map<int, Shown> shown_;
  std::vector<int> order_;
};

}  // namespace serve
