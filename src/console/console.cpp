/*
 * Turns the lesson's screen, key and time calls into changes of one text grid and calls on a
 * back-end. These operations begin with check, which moves received keys into the queue and throws
 * TrapTaken once F10 has fired, so a caller can be left at any of them. Printing changes only the
 * grid; the display sees it when a wait, a line input, a failure report or a threatened loss of
 * unshown text calls present.
 */
#include "console/console.h"

#include <cstdio>

#include "console/failures.h"
#include "console/line_editor.h"
#include "console/number_text.h"

namespace console {

namespace {

std::string twoDigits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d", value % 100);
  return text;
}

}  // namespace

Console::Console(Backend backend) : backend_(backend) {
  // Nothing printed is lost unseen: the review pass flashes its item numbers with no wait between them.
  grid_.onUnshownLoss([this] { present(); });
}

// Keys typed ahead stay in the queue and are passed on to the keyboard as the new run's first
// keys.
void Console::reset() {
  trap_.reset();
  random_.restart();
  backend_.keyboard.runStarts(keys_.waiting());
}

void Console::selectScreenMode() {
  check();
  grid_.clear();
  grid_.setBackground(0);
}

void Console::armTrap() {
  check();
  trap_.arm();
}

void Console::holdTrap() { trap_.hold(); }

void Console::clearScreen() {
  check();
  grid_.clear();
}

void Console::setBackground(int colour) {
  check();
  // Keeps the colour within 0 to 15: 17 becomes 1.
  grid_.setBackground(colour & 15);
}

void Console::locate(int row, int column) {
  check();
  // The failure's number packs both values: row 3, column 0 gives 300.
  if (row < 1 || row > gridRows || column < 1 || column > gridColumns)
    throw FatalFailure{cursorOutsideGrid, row * 100 + column,
                       "row " + std::to_string(row) + ", column " + std::to_string(column)};
  grid_.locate(row, column);
}

void Console::print(std::string_view text) {
  check();
  for (int bells = grid_.print(text); bells > 0; --bells) backend_.display.beep();
}

void Console::printNumber(int value) { print(numberText(value)); }

void Console::endLine() {
  check();
  grid_.endLine();
}

void Console::beep() {
  check();
  backend_.display.beep();
}

std::optional<Keystroke> Console::pollKey() {
  check();
  return keys_.pop();
}

void Console::waitForKeystroke() {
  for (check(); keys_.empty(); check()) {
    present();
    backend_.clock.waitForInput(std::nullopt);
  }
}

std::string Console::lineInput(std::string_view prompt) {
  print(prompt);
  print("? ");
  LineEditor editor(grid_);
  for (;;) {
    while (auto key = nextLineKey()) {
      if (editor.feed(*key)) return fieldValue(editor.text());
    }
    present(true);
    backend_.clock.waitForInput(std::nullopt);
  }
}

// The line input takes keys as fast as they come, so that a line typed or pasted
// at once is not cut at the size of the type-ahead queue. An F10 pressed
// meanwhile only fires the trap; the next check takes it.
std::optional<Keystroke> Console::nextLineKey() {
  if (auto key = keys_.pop()) return key;
  while (auto key = backend_.keyboard.readKey()) {
    // An F10 that the trap accepts is swallowed; one it refuses is returned like any other key.
    if (*key != f10Key || !trap_.press()) return key;
  }
  return std::nullopt;
}

void Console::waitSteps(Steps steps) {
  check();
  if (steps < 1) return;
  const Steps deadline = backend_.clock.now() + steps;
  do {
    present();
    // Returns early on a key. The check below empties the keyboard, without which the next wait
    // would return at once, and the loop goes on to the same deadline, so typing does not shorten
    // the wait.
    backend_.clock.waitForInput(deadline);
    check();
  } while (backend_.clock.now() < deadline);
}

void Console::waitPacedSteps(Steps steps) { waitSteps(steps * backend_.clock.pace()); }

std::string Console::dateText() {
  check();
  const LocalTime t = backend_.wallClock.localTime();
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
  return text;
}

std::string Console::timeText() {
  check();
  const LocalTime t = backend_.wallClock.localTime();
  // Rounds to the nearest second before splitting, so the carry reaches minutes and hours:
  // 23:59:59.50 becomes 86,400, which the next line wraps to 00:00:00.
  int seconds = (t.hour * 60 + t.minute) * 60 + t.second + (t.centisecond >= 50 ? 1 : 0);
  seconds %= 24 * 60 * 60;
  return twoDigits(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60) + ":" + twoDigits(seconds % 60);
}

double Console::nextRandom() {
  check();
  return random_.next();
}

// Goes to the grid directly, without check, so that F10 cannot interrupt the report.
std::string Console::reportFailure(const FatalFailure& failure) {
  const std::string report = failureReportText(failure);
  grid_.endLine();
  grid_.print(report);
  present();
  return report;
}

void Console::endRun() { backend_.display.finish(); }

void Console::disconnect() { connected_ = false; }

void Console::check() {
  if (!connected_) return;
  pumpKeys();
  if (trap_.take()) throw TrapTaken{};
}

void Console::pumpKeys() {
  while (auto key = backend_.keyboard.readKey()) {
    if (*key == f10Key && trap_.press()) continue;
    keys_.push(*key);
  }
}

void Console::present(bool cursorShown) {
  backend_.display.present(grid_, cursorShown);
  // Must follow the display call: it tells the grid that nothing is left unshown.
  grid_.markShown();
}

}  // namespace console
