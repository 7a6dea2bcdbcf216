#pragma once

#include "console/backend.h"
#include "frame/dos_drives.h"
#include "lesson/screen_chain.h"

namespace lesson {

// A whole run on a back-end, with the drives the program resolved at start-up
// (frame/drive_setting.h). The caller gives the back-end back before it shows
// the outcome's failure report.
RunOutcome runLessonOn(console::Backend backend, frame::DosDrives drives);

}  // namespace lesson
