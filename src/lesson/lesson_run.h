#pragma once

#include "console/backend.h"
#include "frame/dos_drives.h"
#include "frame/options.h"
#include "lesson/screen_chain.h"

namespace lesson {

// Drive M: under the user's data directory unless the command line maps it.
frame::DosDrives drivesFrom(const frame::Options& options);

// A whole run on a back-end. The caller gives the back-end back before it shows
// the outcome's failure report.
RunOutcome runLessonOn(console::Backend backend, const frame::Options& options);

}  // namespace lesson
