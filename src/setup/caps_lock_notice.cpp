/*
 * Shows the caps lock notice, holds it for a fixed wait, then goes on to the title screen after
 * any key.
 */
#include "setup/caps_lock_notice.h"

#include "frame/waits.h"
#include "setup/placed_text.h"

namespace setup {

namespace {

constexpr int noticeWait = 500;

}  // namespace

frame::Screen capsLockNotice(frame::Lesson& lesson) {
  lesson.console.clearScreen();
  printLine(lesson, {10, 1, "CAPS LOCK ON, THEN PRESS ANY KEY."});
  frame::busyWait(lesson, noticeWait);
  frame::waitAnyKey(lesson);
  return frame::Screen::titleScreen;
}

}  // namespace setup
