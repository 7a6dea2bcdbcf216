/*
 * Plays one complete lesson inside this process with scripted answers and turns the run into a few
 * figures. Fixed prompts are answered by replies registered on the scenario, items by the callback
 * given to the student. Both are set up before runLesson, and the student's lists are counted
 * after it.
 */
#include "headless_lesson.h"

#include <ctime>
#include <filesystem>
#include <string>

#include "scenario.h"
#include "student.h"

namespace bench {

HeadlessLessonFigures playHeadlessLesson() {
  velmora_test::Scenario s;
  std::filesystem::create_directories(s.driveFolder() / "USER_PRG" / "SCORES");
  velmora_test::Student student(s, [&s](exercise::PassKind pass, int item) {
    const bool right = pass == exercise::PassKind::reviewPass || item % 4 != 0;
    // For item 4 in the first pass, right is false; if correctChoice is 1, top becomes false and S
    // is typed.
    const bool top = (s.state().questionBank[item].correctChoice == 1) == right;
    return std::string(top ? "Q" : "S") + "\r";
  });
  s.whenShown("CAPS LOCK ON", "x")
      .whenShown("PRESS S TO START", "S")
      .whenShown("LOGIN NAME", "BENCH\r")
      .whenShown("CLASS SECTION", "OPC\r")
      .whenShown("DIRECTIONS:", "C")
      .whenShown("CHOOSE A SPEED", "3")
      .whenShown("PRESS <ENTER> PLEASE.", "\r")
      .whenShown("YOUR CHOICE", "1\r");

  const std::clock_t start = std::clock();
  const auto end = s.runLesson();
  HeadlessLessonFigures figures;
  figures.cpuSeconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  figures.itemsPlayed = static_cast<int>(student.firstPassItems.size() + student.reviewItems.size());
  figures.bonusGames = static_cast<int>(student.gamesAfterItems.size());
  figures.reachedTheEnd = end == velmora_test::Scenario::End::endOfRun;
  return figures;
}

}  // namespace bench
