#pragma once

#include <functional>
#include <ostream>

#include "console/backend.h"
#include "frame/dos_drives.h"
#include "lesson/screen_chain.h"

namespace lesson {

// Shown the lesson once, on the lesson's own thread, before it starts: a display
// that lists its lessons reads the state from there, on that thread only.
using LessonSeen = std::function<void(const frame::Lesson&)>;

// A whole run on a back-end, with the drives the program resolved at start-up
// (program/drive_setting.h), each start-up asking `chooseItems` for its set of
// items (without it, the built-in table). The caller gives the back-end back
// before it shows the outcome's failure report.
RunOutcome runLessonOn(console::Backend backend, frame::DosDrives drives, frame::ItemSetChoice chooseItems = {},
                       const LessonSeen& seen = {});

// Says on a program's standard error, once its display is given back, what the
// run left to say: the result file a cut-off wrote, the failure and its meaning.
void tellOutcome(std::ostream& out, const RunOutcome& outcome);

// Before a run: the results that waited for the scores folder (see
// finish::writeScoreFile) are written now if they can be, each said on `out`.
void writeWaitingResults(const frame::DosDrives& drives, std::ostream& out);

}  // namespace lesson
