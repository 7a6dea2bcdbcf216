#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/keystroke.h"
#include "console/text_grid.h"

namespace console::web {

// One fact of a lesson's course, as its journal keeps it. A lesson follows from
// its keys, the counting steps at which it took them, its readings of the wall
// clock (its random source restarts with every run) and the pace it was given:
// replayed, these give the same screens, the same lesson state and the same
// result file.
struct JournalRecord {
  enum class Kind : std::uint8_t {
    // A run starts at `step`, inheriting `keys` typed ahead; nothing before it matters any more.
    runStart = 'S',
    // `keys` taken at `step`.
    keys = 'K',
    // A reading of the wall clock.
    clock = 'C',
    // A wait ended at `step` on the screen whose checksum is `screen` (written by earlier versions).
    reached = 'R',
    // A wait began at `step` showing the screen whose checksum is `screen`: the
    // screen its page was sent then, where a replay of the journal ends.
    shown = 'W',
    // From `step` on, the waits that follow the lesson's speed last `pace` times as long.
    pace = 'A',
    // The set of items the run plays, as `items` holds it (set down by the caller).
    itemSet = 'I',
  };

  Kind kind = Kind::keys;
  Steps step = 0;
  std::vector<Keystroke> keys;
  LocalTime time;
  std::uint32_t screen = 0;
  int pace = 1;
  std::string items;

  friend bool operator==(const JournalRecord&, const JournalRecord&) = default;
};

// Where a journal's records go, on the lesson's thread.
class JournalSink {
 public:
  virtual ~JournalSink() = default;
  // A run starts: the journal starts afresh with this record.
  virtual void runStarts(const JournalRecord& start) = 0;
  virtual void append(const JournalRecord& record) = 0;
  // The screen a wait begins on (a `shown` record), just before a flush: the
  // sink may keep it where a replay finds it without writing the journal for it
  // alone, so long as it is kept before the flush returns.
  virtual void shown(const JournalRecord& mark) { append(mark); }
  // The records so far are handed on before anything they caused is shown.
  virtual void flush() = 0;
};

// What a replay compares a screen by: its cells and its background.
std::uint32_t screenChecksum(const TextGrid& grid);

// screenChecksum of one screen after another: the checksum runs over the rows
// in their order, so the rows above the first that differs from the last
// screen's are not gone through again. A lesson's screens mostly change in a
// few rows at a time.
class ScreenChecksums {
 public:
  std::uint32_t of(const TextGrid& grid);

 private:
  std::array<std::array<unsigned char, gridColumns>, gridRows> rows_{};
  // The checksum as it stands after each row, for the first `known_` rows.
  std::array<std::uint32_t, gridRows> after_{};
  int known_ = 0;
};

}  // namespace console::web
