#include "lesson/screen_chain.h"

#include "console/failures.h"
#include "exercise/first_pass.h"
#include "exercise/review_pass.h"
#include "finish/score_file.h"
#include "finish/stop_screen.h"
#include "finish/teacher_menu.h"
#include "frame/start_up.h"
#include "setup/directions.h"
#include "setup/opening_screens.h"
#include "setup/registration.h"
#include "setup/speed_choice.h"

namespace lesson {

using frame::Lesson;
using frame::Screen;

namespace {

constexpr int failureExitStatus = 1;

Screen enter(Screen screen, Lesson& lesson) {
  switch (screen) {
    case Screen::startUp: return frame::startUp(lesson);
    case Screen::capsLockNotice: return setup::capsLockNotice(lesson);
    case Screen::titleScreen: return setup::titleScreen(lesson);
    case Screen::registration: return setup::registration(lesson);
    case Screen::directions: return setup::directions(lesson);
    case Screen::speedChoice: return setup::speedChoice(lesson);
    case Screen::firstPass: return exercise::runFirstPass(lesson);
    case Screen::reviewPass: return exercise::runReviewPass(lesson);
    case Screen::stopScreen: return finish::stopScreen(lesson);
    case Screen::teacherMenu: return finish::teacherMenu(lesson);
    case Screen::endOfRun: break;
  }
  return Screen::endOfRun;
}

std::string explanation(const console::FatalFailure& failure) {
  const std::string detail = failure.detail.empty() ? "" : ": " + failure.detail;
  return console::failureMeaning(failure.number) + detail;
}

// The display has gone: nothing more is read from it. A registered student's
// work so far is written as the stop screen would write it now.
RunOutcome cutOff(Lesson& lesson, int signal) {
  RunOutcome outcome;
  outcome.interruptedBy = signal;
  lesson.console.disconnect();
  lesson.console.holdTrap();
  if (lesson.state.playerCount < 1) return outcome;
  lesson.state.stoppedAt = lesson.state.itemNumber;
  try {
    outcome.savedResultFile = finish::writeScoreFile(lesson);
  } catch (const console::FatalFailure& failure) {
    outcome.exitStatus = failureExitStatus;
    outcome.failureReport = console::failureReportText(failure);
    outcome.failureExplanation = explanation(failure);
  }
  return outcome;
}

}  // namespace

RunOutcome runLesson(Lesson& lesson) {
  try {
    for (Screen screen = Screen::startUp; screen != Screen::endOfRun;) {
      try {
        lesson.screen = screen;
        screen = enter(screen, lesson);
      } catch (const console::TrapTaken&) {
        screen = Screen::stopScreen;
      }
    }
    lesson.screen = Screen::endOfRun;
    lesson.console.endRun();
    return {};
  } catch (const console::FatalFailure& failure) {
    RunOutcome outcome{failureExitStatus, lesson.console.reportFailure(failure), explanation(failure)};
    lesson.console.endRun();
    return outcome;
  } catch (const console::RunInterrupted& interrupted) {
    return cutOff(lesson, interrupted.signal);
  }
}

}  // namespace lesson
