#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/web/screen_message.h"

namespace serve {

// Where a lesson stands, as the teacher sees it.
enum class LessonStage { openingScreens, firstPass, bonusGame, review, stopScreen, teacherMenu, ended };

// What a list of the running lessons shows of one.
struct LessonSnapshot {
  std::string id;
  int serial = 0;
  // UTF-8; empty until the student has registered.
  std::string loginName;
  std::string classSection;
  int itemNumber = 0;
  int score = 0;
  LessonStage stage = LessonStage::openingScreens;
  // The student of the run before, after the teacher's "Run again"; empty before that.
  std::string lastLoginName;
  std::string lastClassSection;
  // The device its page is on: the seat its address names, and where it connects from.
  std::string seat;
  std::string address;
  // The teacher has its keyboard.
  bool takenOver = false;
  // The waits that follow the lesson's speed last this many times as long.
  int pace = 1;
  // The title of the set of items it plays; empty for the built-in table.
  std::string itemSet;
  // The screen as the page shows it.
  console::web::ScreenPicture picture;
  // Resumed after a restart, it replays its journal and has shown nothing yet:
  // its picture is not its screen, nor are its facts but its place.
  bool resuming = false;
  bool ended = false;
  // Grows with every change of the screen or of the facts above: a list shows a lesson again only when it grew.
  std::uint64_t version = 0;

  bool registered() const { return !loginName.empty() && !classSection.empty(); }
  // The stop screen has called for the teacher, who has not yet chosen in the menu.
  bool callsTeacher() const { return stage == LessonStage::stopScreen || stage == LessonStage::teacherMenu; }
};

// The stage as the interfaces name it: "openingScreens", "firstPass", ...
std::string_view stageName(LessonStage stage);
// Where F10 stops a run; at the stop screen and the menu it has stopped already.
bool stopsAtF10(LessonStage stage);
// The stage of that name; nullopt for a name that is none.
std::optional<LessonStage> stageNamed(std::string_view name);

}  // namespace serve
