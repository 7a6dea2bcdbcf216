/*
 * Turns a lesson's stage into its interface name and back, and tells where F10 stops a run; the
 * spellings stand only in stageName, which stageNamed searches, so both directions agree.
 */
#include "serve/lessons/lesson_snapshot.h"

namespace serve {

std::string_view stageName(LessonStage stage) {
  switch (stage) {
    case LessonStage::openingScreens: return "openingScreens";
    case LessonStage::firstPass: return "firstPass";
    case LessonStage::bonusGame: return "bonusGame";
    case LessonStage::review: return "review";
    case LessonStage::stopScreen: return "stopScreen";
    case LessonStage::teacherMenu: return "teacherMenu";
    // Leaves the switch for the return below, which also answers for a value outside the
    // enumerators.
    case LessonStage::ended: break;
  }
  return "ended";
}

std::optional<LessonStage> stageNamed(std::string_view name) {
  // A new stage must be added here too: left out, it would have a name that finds nothing.
  for (const LessonStage stage : {LessonStage::openingScreens, LessonStage::firstPass, LessonStage::bonusGame,
                                  LessonStage::review, LessonStage::stopScreen, LessonStage::teacherMenu, LessonStage::ended}) {
    if (stageName(stage) == name) return stage;
  }
  return std::nullopt;
}

bool stopsAtF10(LessonStage stage) {
  // False for ended as well, so ServedLesson::stop() delivers no key once the run is over.
  return stage == LessonStage::openingScreens || stage == LessonStage::firstPass || stage == LessonStage::bonusGame ||
         stage == LessonStage::review;
}

}  // namespace serve
