#include "console/web/journaled_backend.h"

#include <algorithm>
#include <limits>

#include "console/failures.h"

namespace console::web {

namespace {

// FNV-1a over the cells, row by row, and the background.
constexpr std::uint32_t checksumStart = 2166136261u;

std::uint32_t withByte(std::uint32_t hash, unsigned char byte) { return (hash ^ byte) * 16777619u; }

JournalRecord stepRecord(JournalRecord::Kind kind, Steps step) {
  JournalRecord record;
  record.kind = kind;
  record.step = step;
  return record;
}

JournalRecord paceRecord(Steps step, int pace) {
  JournalRecord record = stepRecord(JournalRecord::Kind::pace, step);
  record.pace = pace;
  return record;
}

}  // namespace

int paceOf(const std::vector<JournalRecord>& course) {
  int pace = 1;
  for (const JournalRecord& record : course) {
    if (record.kind == JournalRecord::Kind::pace) pace = record.pace;
  }
  return pace;
}

std::uint32_t screenChecksum(const TextGrid& grid) { return ScreenChecksums().of(grid); }

std::uint32_t ScreenChecksums::of(const TextGrid& grid) {
  int row = 0;
  while (row < known_ && rows_[static_cast<std::size_t>(row)] == grid.rowCells(row + 1)) ++row;
  for (; row < gridRows; ++row) {
    auto& kept = rows_[static_cast<std::size_t>(row)];
    kept = grid.rowCells(row + 1);
    std::uint32_t hash = row == 0 ? checksumStart : after_[static_cast<std::size_t>(row - 1)];
    for (const unsigned char cell : kept) hash = withByte(hash, cell);
    after_[static_cast<std::size_t>(row)] = hash;
  }
  known_ = gridRows;
  return withByte(after_[gridRows - 1], static_cast<unsigned char>(grid.background()));
}

JournaledBackend::JournaledBackend(Backend live, JournalSink* sink, std::vector<JournalRecord> course,
                                   JournalSettings settings)
    : live_(live), sink_(sink), settings_(settings) {
  for (JournalRecord& record : course) {
    lastStep_ = std::max(lastStep_, record.step);
    switch (record.kind) {
      case JournalRecord::Kind::runStart:
        if (start_) diverged();
        start_ = std::move(record);
        break;
      case JournalRecord::Kind::keys: keys_.push_back(std::move(record)); break;
      case JournalRecord::Kind::clock: clocks_.push_back(record.time); break;
      case JournalRecord::Kind::reached: marks_.push_back(std::move(record)); break;
      case JournalRecord::Kind::shown: shown_.push_back(std::move(record)); break;
      case JournalRecord::Kind::pace: paces_.push_back(std::move(record)); break;
      case JournalRecord::Kind::itemSet:
        if (items_) diverged();
        items_ = std::move(record.items);
        break;
    }
  }
  replaying_ = !course.empty();
}

void JournaledBackend::present(const TextGrid& grid, bool cursorShown) {
  grid_ = &grid;
  cursorShown_ = cursorShown;
  if (replaying_) return;
  unshown_ = true;
  // Without a journal there is nothing to keep ahead of the screen.
  if (!sink_) show();
}

void JournaledBackend::beep() {
  if (replaying_) return;
  if (sink_ && waiting_) write(false);
  show();
  live_.display.beep();
}

void JournaledBackend::finish() {
  if (replaying_) goLive();
  if (sink_) write(false);
  show();
  live_.display.finish();
}

std::optional<Keystroke> JournaledBackend::readKey() {
  if (admitted_.empty()) return std::nullopt;
  const Keystroke key = admitted_.front();
  admitted_.pop_front();
  return key;
}

void JournaledBackend::runStarts(const std::vector<Keystroke>& typedAhead) {
  if (replaying_ && start_) {
    // The first run of the replay: it starts where the journal's run started.
    step_ = start_->step;
    admitted_.assign(start_->keys.begin(), start_->keys.end());
    start_.reset();
    replayPaces();
    return;
  }
  if (replaying_) {
    if (courseLeft()) diverged();
    goLive();
  }
  JournalRecord start = stepRecord(JournalRecord::Kind::runStart, step_);
  start.keys = typedAhead;
  start.keys.insert(start.keys.end(), admitted_.begin(), admitted_.end());
  // The new journal notes its first screen afresh.
  markedGrid_ = nullptr;
  waiting_ = false;
  lastWrite_.reset();
  if (sink_) sink_->runStarts(start);
  // The journal starts afresh: a pace other than the first is said again.
  pace_ = live_.clock.pace();
  if (pace_ != 1) record(paceRecord(step_, pace_));
}

void JournaledBackend::waitForInput(std::optional<Steps> deadline) {
  if (replaying_) return replayWait(deadline);
  liveWait(deadline);
}

// As the headless back-end waits: the steps pass at once to the next keys or the deadline.
void JournaledBackend::replayWait(std::optional<Steps> deadline) {
  checkShown();
  if (!keys_.empty() && (!deadline || keys_.front().step <= *deadline)) {
    if (keys_.front().step <= step_) diverged();
    step_ = keys_.front().step;
    admitted_.insert(admitted_.end(), keys_.front().keys.begin(), keys_.front().keys.end());
    keys_.pop_front();
  } else if (deadline && (*deadline <= lastStep_ || !clocks_.empty())) {
    // A reading of the clock, which the journal keeps without its step, is still to come.
    step_ = *deadline;
  } else {
    goLive();
    return liveWait(deadline);
  }
  replayPaces();
  checkMarks();
}

// A pace was taken as the wait that ends here ended live.
void JournaledBackend::replayPaces() {
  while (!paces_.empty() && paces_.front().step <= step_) {
    if (paces_.front().step < step_) diverged();
    pace_ = paces_.front().pace;
    paces_.pop_front();
  }
}

// Written with the next wait's screen, before anything the new pace makes longer is shown.
void JournaledBackend::takeLivePace() {
  const int pace = live_.clock.pace();
  if (pace == pace_) return;
  pace_ = pace;
  record(paceRecord(step_, pace_));
}

// A wait begins at its step on the screen the journal noted there.
void JournaledBackend::checkShown() {
  while (!shown_.empty() && shown_.front().step <= step_) {
    if (shown_.front().step < step_ || !grid_ || shown_.front().screen != checksums_.of(*grid_)) diverged();
    markedGrid_ = grid_;
    markedVersion_ = grid_->version();
    shown_.pop_front();
  }
}

// A wait ended at its step on the screen the journal noted there.
void JournaledBackend::checkMarks() {
  while (!marks_.empty() && marks_.front().step <= step_) {
    if (marks_.front().step < step_ || !grid_ || marks_.front().screen != checksums_.of(*grid_)) diverged();
    marks_.pop_front();
  }
}

bool JournaledBackend::courseLeft() const {
  return !keys_.empty() || !marks_.empty() || !shown_.empty() || !clocks_.empty() || !paces_.empty();
}

// Where the journal ends, the lesson goes on with the live back-end, from the
// screen the replay reached; that back-end's clock goes on from here.
void JournaledBackend::goLive() {
  if (start_ || courseLeft()) diverged();
  replaying_ = false;
  offset_ = live_.clock.now() - step_;
  unshown_ = grid_ != nullptr;
  if (!sink_) show();
  if (settings_.liveAgain) settings_.liveAgain();
}

void JournaledBackend::liveWait(std::optional<Steps> deadline) {
  for (;;) {
    std::optional<Steps> liveDeadline;
    if (deadline) liveDeadline = *deadline + offset_;
    try {
      beforeWaiting(liveDeadline);
      live_.clock.waitForInput(liveDeadline);
      const std::size_t before = admitted_.size();
      takeLiveKeys();
      const Steps liveNow = live_.clock.now();
      const Steps reached = liveNow - offset_;
      const std::size_t took = admitted_.size() - before;
      if (took > 0) {
        const Steps latest = deadline ? std::max(*deadline, step_ + 1) : std::numeric_limits<Steps>::max();
        step_ = std::clamp(reached, step_ + 1, latest);
        JournalRecord keys = stepRecord(JournalRecord::Kind::keys, step_);
        keys.keys.assign(admitted_.end() - static_cast<std::ptrdiff_t>(took), admitted_.end());
        record(keys);
        liveKeys_ += took;
      } else if (deadline && reached >= *deadline) {
        step_ = *deadline;
      } else {
        continue;
      }
      // A late wake-up makes the lesson late, not faster afterwards.
      offset_ = liveNow - step_;
    } catch (const RunInterrupted& interruption) {
      interrupted(interruption);
    }
    takeLivePace();
    return;
  }
}

void JournaledBackend::takeLiveKeys() {
  while (const auto key = live_.keyboard.readKey()) admitted_.push_back(*key);
}

bool JournaledBackend::screenUnmarked() const {
  return grid_ && (grid_ != markedGrid_ || grid_->version() != markedVersion_);
}

// Keys and clock readings are written before anything they caused is shown. A
// new screen is noted and written too, unless the wait ends within the tick of
// the last write: the next wait's write takes the screen it shows then.
void JournaledBackend::beforeWaiting(std::optional<Steps> liveDeadline) {
  if (!sink_) return;
  if (!waiting_ && screenUnmarked() && liveDeadline && lastWrite_ && *liveDeadline < *lastWrite_ + settings_.writeEvery)
    return;
  write(true);
  show();
}

void JournaledBackend::write(bool markScreen) {
  if (markScreen && screenUnmarked()) {
    // Its checksum only now, as it is written.
    JournalRecord shown = stepRecord(JournalRecord::Kind::shown, step_);
    shown.screen = checksums_.of(*grid_);
    sink_->shown(shown);
    markedGrid_ = grid_;
    markedVersion_ = grid_->version();
    waiting_ = true;
  }
  // Also when nothing of the lesson's waits: the sink may hold records of its own.
  sink_->flush();
  // Counted from the live back-end's step as the last wait ended, not read again: a little early, which
  // only brings the next write sooner.
  if (waiting_ && settings_.writeEvery > 0) lastWrite_ = step_ + offset_;
  waiting_ = false;
}

void JournaledBackend::show() {
  if (!unshown_ || !grid_) return;
  unshown_ = false;
  live_.display.present(*grid_, cursorShown_);
}

void JournaledBackend::record(const JournalRecord& record) {
  if (!sink_) return;
  sink_->append(record);
  waiting_ = true;
}

// The run is cut off where it stood: that screen is in the journal; what its end writes is no part of its course.
void JournaledBackend::interrupted(RunInterrupted interruption) {
  if (sink_) write(true);
  sink_ = nullptr;
  show();
  interruption.workSaved = interruption.workSaved || (settings_.courseSaved && liveKeys_ == 0);
  throw interruption;
}

void JournaledBackend::diverged() const { throw ReplayDiverged{step_}; }

std::string JournaledBackend::itemsOfRun(const std::function<std::string()>& live) {
  if (replaying_) {
    // A journal without the record is of a run of the built-in table.
    std::string items = items_.value_or("");
    items_.reset();
    return items;
  }
  std::string items = live();
  if (items.empty()) return items;
  JournalRecord set;
  set.kind = JournalRecord::Kind::itemSet;
  set.items = items;
  record(set);
  return items;
}

LocalTime JournaledBackend::localTime() {
  if (replaying_ && !clocks_.empty()) {
    const LocalTime time = clocks_.front();
    clocks_.pop_front();
    return time;
  }
  if (replaying_) goLive();
  const LocalTime time = live_.wallClock.localTime();
  JournalRecord reading;
  reading.kind = JournalRecord::Kind::clock;
  reading.time = time;
  record(reading);
  return time;
}

}  // namespace console::web
