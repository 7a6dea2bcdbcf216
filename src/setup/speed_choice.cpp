#include "setup/speed_choice.h"

#include <string_view>

#include "frame/waits.h"
#include "setup/placed_text.h"

namespace setup {

namespace {

struct Speed {
  unsigned char key;
  int speedCount;
  std::string_view confirmation;
};

constexpr Speed speeds[] = {
    {'1', 15000, "SPEED=SLOW"},
    {'2', 9000, "SPEED=MEDIUM"},
    {'3', 3000, "SPEED=FAST"},
};

// The first line is one character too long for its row: the full stop wraps to row 4.
constexpr PlacedText speedLines[] = {
    {3, 1, "CHOOSE A SPEED, PLEASE. PRESS 1, 2, OR 3."},
    {6, 1, "1. SLOW"},
    {8, 1, "2. MEDIUM"},
    {10, 1, "3. FAST"},
};

const Speed& chooseSpeed(frame::Lesson& lesson) {
  using console::Keystroke;
  const Keystroke key = frame::waitForKey(
      lesson, {Keystroke::of(speeds[0].key), Keystroke::of(speeds[1].key), Keystroke::of(speeds[2].key)});
  // The speed keys are the consecutive digits 1 to 3.
  return speeds[key.character - speeds[0].key];
}

}  // namespace

frame::Screen speedChoice(frame::Lesson& lesson) {
  lesson.console.clearScreen();
  for (const PlacedText& line : speedLines) printLine(lesson, line);
  const Speed& speed = chooseSpeed(lesson);
  lesson.state.speedCount = speed.speedCount;
  lesson.console.print(speed.confirmation);
  lesson.console.endLine();
  // With the delay unit's two passes the confirmation stays for three times speedCount.
  frame::speedCountWait(lesson);
  frame::delayUnit(lesson);
  lesson.console.clearScreen();
  return frame::Screen::firstPass;
}

}  // namespace setup
