#pragma once

#include <functional>

#include "console/backend.h"
#include "frame/dos_drives.h"
#include "frame/options.h"
#include "lesson/screen_chain.h"

namespace lesson {

// Drive M: under the user's data directory unless the command line maps it.
frame::DosDrives drivesFrom(const frame::Options& options);

// Shown the lesson once, on the lesson's own thread, before it starts: a display
// that lists its lessons reads the state from there, on that thread only.
using LessonSeen = std::function<void(const frame::Lesson&)>;

// A whole run on a back-end. The caller gives the back-end back before it shows
// the outcome's failure report.
RunOutcome runLessonOn(console::Backend backend, const frame::Options& options, const LessonSeen& seen = {});

}  // namespace lesson
