#pragma once

namespace bench {

struct HeadlessLessonFigures {
  double cpuSeconds = 0;
  int itemsPlayed = 0;
  int bonusGames = 0;
  bool reachedTheEnd = false;
};

// Plays a whole lesson headless, at the fast speed, with a student who misses
// every fourth item in the first pass and hits it in the review, and plays each
// bonus game out.
HeadlessLessonFigures playHeadlessLesson();

}  // namespace bench
