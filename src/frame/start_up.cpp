/*
 * Puts the lesson state and the console back to their starting condition.
 */
#include "frame/start_up.h"

namespace frame {

namespace {
constexpr int blue = 1;
}

Screen startUp(Lesson& lesson) {
  // Comes first: the loader below needs an empty bank, also after a restart.
  lesson.state = LessonState{};
  lesson.console.reset();
  lesson.console.selectScreenMode();
  lesson.console.setBackground(blue);
  lesson.console.armTrap();
  lesson.state.speedCount = defaultSpeedCount;
  lesson.state.highScore = 0;
  if (lesson.chooseItems) lesson.state.itemSet = lesson.chooseItems();
  loadQuestionBank(lesson.state.questionBank, lesson.state.itemSet.get());
  return Screen::capsLockNotice;
}

}  // namespace frame
