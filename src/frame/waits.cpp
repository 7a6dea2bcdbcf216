#include "frame/waits.h"

#include <algorithm>

namespace frame {

void busyWait(Lesson& lesson, int steps) { lesson.console.waitSteps(steps); }

// Nothing happens between the two passes, so they are one wait to one deadline:
// the same lesson, half the wake-ups.
void delayUnit(Lesson& lesson) { lesson.console.waitPacedSteps(2 * static_cast<console::Steps>(lesson.state.speedCount)); }

void speedCountWait(Lesson& lesson) { lesson.console.waitPacedSteps(lesson.state.speedCount); }

// Its cycle is no time limit, only how soon a key ends the pause: a slower pace would only delay that key.
void pauseExercise(Lesson& lesson) {
  flushKeys(lesson);
  do {
    busyWait(lesson, lesson.state.speedCount);
  } while (!lesson.console.pollKey());
}

void flushKeys(Lesson& lesson) {
  while (lesson.console.pollKey()) {
  }
}

// The polling loops block between polls: nothing else happens in them, so
// waiting for the next key is the same as polling for it.
void waitAnyKey(Lesson& lesson) {
  while (!lesson.console.pollKey()) lesson.console.waitForKeystroke();
}

console::Keystroke waitForKey(Lesson& lesson, std::initializer_list<console::Keystroke> accepted) {
  for (;;) {
    if (const auto key = lesson.console.pollKey()) {
      if (std::find(accepted.begin(), accepted.end(), *key) != accepted.end()) return *key;
    } else {
      lesson.console.waitForKeystroke();
    }
  }
}

void confirmEnter(Lesson& lesson, std::string_view prompt) { lesson.console.lineInput(prompt); }

}  // namespace frame
