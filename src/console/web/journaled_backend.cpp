#include "console/web/journaled_backend.h"

#include <algorithm>
#include <limits>

#include "console/failures.h"

namespace console::web {

namespace {

// Marks of how far the lesson got need not reach the journal at once: a few go together.
constexpr int marksPerFlush = 4;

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

std::uint32_t screenChecksum(const TextGrid& grid) {
  // FNV-1a over the cells and the background.
  std::uint32_t hash = 2166136261u;
  const auto add = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 16777619u;
  };
  for (int row = 1; row <= gridRows; ++row) {
    for (int column = 1; column <= gridColumns; ++column) add(grid.cell(row, column));
  }
  add(static_cast<unsigned char>(grid.background()));
  return hash;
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
      case JournalRecord::Kind::pace: paces_.push_back(std::move(record)); break;
    }
  }
  replaying_ = !course.empty();
}

void JournaledBackend::present(const TextGrid& grid, bool cursorShown) {
  grid_ = &grid;
  cursorShown_ = cursorShown;
  if (replaying_) return;
  // Whatever the student is about to see follows from what is in the journal.
  if (sink_ && (urgentWaiting_ || marksWaiting_ >= marksPerFlush)) {
    sink_->flush();
    urgentWaiting_ = false;
    marksWaiting_ = 0;
  }
  live_.display.present(grid, cursorShown);
}

void JournaledBackend::beep() {
  if (replaying_) return;
  if (sink_ && urgentWaiting_) {
    sink_->flush();
    urgentWaiting_ = false;
  }
  live_.display.beep();
}

void JournaledBackend::finish() {
  if (replaying_) goLive();
  if (sink_) sink_->flush();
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
    lastMark_ = step_;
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
  lastMark_ = step_;
  marksWaiting_ = 0;
  urgentWaiting_ = false;
  if (sink_) sink_->runStarts(start);
  // The journal starts afresh: a pace other than the first is said again.
  pace_ = live_.clock.pace();
  if (pace_ != 1) record(paceRecord(step_, pace_), true);
}

void JournaledBackend::waitForInput(std::optional<Steps> deadline) {
  if (replaying_) return replayWait(deadline);
  liveWait(deadline);
}

// As the headless back-end waits: the steps pass at once to the next keys or the deadline.
void JournaledBackend::replayWait(std::optional<Steps> deadline) {
  if (!keys_.empty() && (!deadline || keys_.front().step <= *deadline)) {
    if (keys_.front().step <= step_) diverged();
    step_ = keys_.front().step;
    admitted_.insert(admitted_.end(), keys_.front().keys.begin(), keys_.front().keys.end());
    keys_.pop_front();
  } else if (deadline && *deadline <= lastStep_) {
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

void JournaledBackend::takeLivePace() {
  const int pace = live_.clock.pace();
  if (pace == pace_) return;
  pace_ = pace;
  record(paceRecord(step_, pace_), true);
}

void JournaledBackend::checkMarks() {
  while (!marks_.empty() && marks_.front().step <= step_) {
    if (marks_.front().step < step_ || !grid_ || marks_.front().screen != screenChecksum(*grid_)) diverged();
    lastMark_ = step_;
    marks_.pop_front();
  }
}

bool JournaledBackend::courseLeft() const {
  return !keys_.empty() || !marks_.empty() || !clocks_.empty() || !paces_.empty();
}

// Where the journal ends, the lesson goes on with the live back-end, from the
// screen the replay reached; that back-end's clock goes on from here.
void JournaledBackend::goLive() {
  if (start_ || courseLeft()) diverged();
  replaying_ = false;
  offset_ = live_.clock.now() - step_;
  if (grid_) live_.display.present(*grid_, cursorShown_);
}

void JournaledBackend::liveWait(std::optional<Steps> deadline) {
  for (;;) {
    std::optional<Steps> liveDeadline;
    if (deadline) liveDeadline = *deadline + offset_;
    try {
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
        record(keys, true);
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
    markProgress();
    return;
  }
}

void JournaledBackend::takeLiveKeys() {
  while (const auto key = live_.keyboard.readKey()) admitted_.push_back(*key);
}

void JournaledBackend::markProgress() {
  if (!sink_ || !grid_ || step_ - lastMark_ < settings_.markEvery) return;
  lastMark_ = step_;
  JournalRecord reached = stepRecord(JournalRecord::Kind::reached, step_);
  reached.screen = screenChecksum(*grid_);
  record(reached, false);
  ++marksWaiting_;
}

void JournaledBackend::record(const JournalRecord& record, bool urgent) {
  if (!sink_) return;
  sink_->append(record);
  urgentWaiting_ = urgentWaiting_ || urgent;
}

// The run is cut off: what its end writes is no part of its course.
void JournaledBackend::interrupted(RunInterrupted interruption) {
  if (sink_) sink_->flush();
  sink_ = nullptr;
  interruption.workSaved = interruption.workSaved || (settings_.courseSaved && liveKeys_ == 0);
  throw interruption;
}

void JournaledBackend::diverged() const { throw ReplayDiverged{step_}; }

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
  record(reading, true);
  return time;
}

}  // namespace console::web
