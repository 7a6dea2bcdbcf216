#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/backend.h"
#include "console/f10_trap.h"
#include "console/failures.h"
#include "console/key_queue.h"
#include "console/random_source.h"
#include "console/text_grid.h"

namespace console {

// The console services every screen uses. Every operation first checks the
// keyboard and the F10 trap; a fired trap is taken by throwing TrapTaken.
class Console {
 public:
  explicit Console(Backend backend);
  // The grid shows itself through this console.
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // Start-up: no trap, the random source back at its start, the screen mode set.
  void reset();
  void selectScreenMode();
  void armTrap();
  // From here on F10 is swallowed until the next reset.
  void holdTrap();

  void clearScreen();
  void setBackground(int colour);
  void locate(int row, int column);
  void print(std::string_view text);
  void printNumber(int value);
  void endLine();
  void beep();

  std::optional<Keystroke> pollKey();
  // Blocks until a key waits in the queue; the tight polling loops use it instead of spinning.
  void waitForKeystroke();
  // Prints the prompt and "? ", reads up to Enter and returns the field value.
  std::string lineInput(std::string_view prompt);

  void waitSteps(Steps steps);
  // A wait that follows the lesson's speed: the back-end's pace stretches it.
  void waitPacedSteps(Steps steps);

  std::string dateText();
  std::string timeText();
  double nextRandom();

  // Prints the failure report on the grid and returns its text.
  std::string reportFailure(const FatalFailure& failure);
  void endRun();
  // The display has gone: from here on no key is read and no trap is taken.
  void disconnect();

  const TextGrid& grid() const { return grid_; }
  F10Trap::State trapState() const { return trap_.state(); }
  std::size_t pendingKeys() const { return keys_.size(); }

 private:
  void check();
  void pumpKeys();
  std::optional<Keystroke> nextLineKey();
  void present(bool cursorShown = false);

  Backend backend_;
  TextGrid grid_;
  KeyQueue keys_;
  F10Trap trap_;
  RandomSource random_;
  bool connected_ = true;
};

}  // namespace console
