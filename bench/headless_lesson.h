#pragma once

namespace bench {

struct HeadlessLessonFigures {
  double cpuSeconds = 0;
  int itemsPlayed = 0;
  bool reachedTheMenu = false;
};

// Plays a whole lesson headless with a student who answers every item, missing
// every fourth one in the first pass, and plays each bonus game out.
HeadlessLessonFigures playHeadlessLesson();

}  // namespace bench
