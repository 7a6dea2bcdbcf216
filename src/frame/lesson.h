#pragma once

#include "console/console.h"
#include "frame/dos_drives.h"
#include "frame/item_set.h"
#include "frame/lesson_state.h"
#include "frame/screen.h"

namespace frame {

// What every screen works with: the one lesson state, the console and the drives.
struct Lesson {
  LessonState state;
  console::Console& console;
  DosDrives& drives;
  // Asked at every start-up which items the run plays; without it, the built-in table.
  ItemSetChoice chooseItems = {};
  // Where the run stands, for a display that shows it to someone else: the
  // chain's screen, and whether the first pass is in a bonus game.
  Screen screen = Screen::startUp;
  bool inBonusGame = false;
};

}  // namespace frame
