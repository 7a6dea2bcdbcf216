#pragma once

#include "console/backend.h"
#include "frame/dos_drives.h"
#include "frame/options.h"
#include "frame/screen_chain.h"

namespace frame {

// Drive M: under the user's data directory unless the command line maps it.
DosDrives drivesFrom(const Options& options);

// A whole run on a back-end. The caller gives the back-end back before it shows
// the outcome's failure report.
RunOutcome runLessonOn(console::Backend backend, const Options& options);

}  // namespace frame
