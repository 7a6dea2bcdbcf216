#include "lesson/screen_chain.h"

#include <optional>

#include "console/failures.h"
#include "exercise/first_pass.h"
#include "exercise/review_pass.h"
#include "finish/score_file.h"
#include "finish/stop_screen.h"
#include "finish/teacher_menu.h"
#include "frame/start_up.h"
#include "setup/caps_lock_notice.h"
#include "setup/directions.h"
#include "setup/registration.h"
#include "setup/speed_choice.h"
#include "setup/title_screen.h"

namespace lesson {

using frame::Lesson;
using frame::Screen;

namespace {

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

RunOutcome failed(const console::FatalFailure& failure, std::string report) {
  RunOutcome outcome;
  outcome.ending = RunOutcome::Ending::failed;
  outcome.failureReport = std::move(report);
  outcome.failureExplanation = explanation(failure);
  return outcome;
}

// Registration gives the section last, and only one of the sections it accepts.
bool registered(const frame::LessonState& state) {
  return state.playerCount >= 1 && !state.players[1].classSection.empty();
}

// The display has gone: nothing more is read from it. A registered student's
// work so far is written as the stop screen would write it now, unless the
// stop screen has written it already (a second file, with a later time, could
// replace a newer lesson's) or a resumed lesson's result file holds it.
RunOutcome cutOff(Lesson& lesson, const console::RunInterrupted& interruption) {
  lesson.console.disconnect();
  lesson.console.holdTrap();
  RunOutcome outcome;
  outcome.ending = RunOutcome::Ending::cutOff;
  if (registered(lesson.state) && !lesson.state.resultWritten && !interruption.workSaved) {
    lesson.state.stoppedAt = lesson.state.itemNumber;
    try {
      outcome.savedResultFile = finish::writeScoreFile(lesson);
      const auto& waiting = lesson.drives.resultWaiting();
      outcome.resultWaits = waiting && outcome.savedResultFile->parent_path() == waiting->folder;
    } catch (const console::FatalFailure& failure) {
      outcome = failed(failure, console::failureReportText(failure));
    }
  }
  outcome.interruptedBy = interruption.signal;
  return outcome;
}

}  // namespace

RunOutcome runLesson(Lesson& lesson) {
  std::optional<console::RunInterrupted> interrupted;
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
    RunOutcome outcome = failed(failure, lesson.console.reportFailure(failure));
    lesson.console.endRun();
    return outcome;
  } catch (const console::RunInterrupted& interruption) {
    interrupted = interruption;
  }
  // The file is written outside the handler: writing may wait for the host's files, and lessons
  // that take turns on one thread share its record of the exceptions being handled.
  return cutOff(lesson, *interrupted);
}

}  // namespace lesson
