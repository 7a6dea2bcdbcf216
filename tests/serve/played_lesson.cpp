/*
 * Plays a whole lesson without a browser and keeps what it showed, took and wrote for a test to
 * compare. Students are functions from a screen to key names; the wait handler of the headless
 * back-end calls them and types their answers. Screens pass through Front, which stores a frame,
 * and journal records pass through Recorder, which stores the journal's bytes after each write.
 * Both work on the public vectors of the one PlayedLesson, so a run's number indexes its first
 * frame and its score files alike. A handler has to be in place before the lesson runs, since the
 * run blocks until it ends.
 */
#include "played_lesson.h"

#include <gtest/gtest.h>

#include <csignal>
#include <deque>
#include <optional>
#include <memory>
#include <set>

#include "drive_files.h"

namespace velmora_test {

using console::web::JournalRecord;

std::string describe(const Frame& frame) {
  std::string text = "step " + std::to_string(frame.at) + "\n";
  for (int row = 1; row <= console::gridRows; ++row) text += frame.picture.rowText(row) + "|\n";
  return text;
}

namespace {

// Apart from the two named keys only the first character counts, so a name must not be empty.
console::Keystroke keyOf(const std::string& name) {
  if (name == "Enter") return console::enterKey;
  if (name == "F10") return console::f10Key;
  return console::Keystroke::of(static_cast<unsigned char>(name.front()));
}

}  // namespace

// Only the front step is looked at, so the texts must come up in the order given. A step is
// dropped once answered; a text that stays on the screen is not answered twice, and after the last
// step no key is typed.
Student scriptedStudent(std::vector<std::pair<std::string, Keys>> steps) {
  return [steps = std::deque(steps.begin(), steps.end())](const ScreenPicture& screen, bool) mutable -> Keys {
    if (steps.empty() || !shows(screen, steps.front().first)) return {};
    Keys keys = steps.front().second;
    steps.pop_front();
    return keys;
  };
}

std::vector<std::pair<std::string, Keys>> registration(const std::string& name, const std::string& section,
                                                       const std::string& speed) {
  return {{"CAPS LOCK ON", named("x")},       {"PRESS S TO START", named("S")},
          {"LOGIN NAME", named(name + "\r")}, {"CLASS SECTION", named(section + "\r")},
          {"DIRECTIONS:", named("C")},        {"CHOOSE A SPEED", named(speed)}};
}

Student plannedStudent() {
  return [planned = PlannedStudent()](const ScreenPicture& screen, bool forKey) mutable {
    return planned.react(screen, forKey);
  };
}

Student pausingStudent() {
  auto planned = std::make_shared<PlannedStudent>();
  auto pausedOn = std::make_shared<std::set<int>>();
  // -1 means no pause is under way. P sets 0; the next five waits count 1 to 5 and type nothing,
  // and the sixth reaches 6, types Z and goes back to -1.
  auto waits = std::make_shared<int>(-1);
  constexpr int pauseWaits = 6;
  return [planned, pausedOn, waits](const ScreenPicture& screen, bool forKey) -> Keys {
    if (*waits >= 0 && ++*waits < pauseWaits) return {};
    if (*waits >= pauseWaits) {
      *waits = -1;
      return named("Z");
    }
    if (screen.rowText(20).starts_with("Q=UP   S=DOWN")) {
      const std::string header = screen.rowText(1);
      const int item = std::stoi(header.substr(header.find('#') + 1));
      if (item == 9) return {"F10"};
      // The insert succeeds once per item, so the item that is still shown after Z does not pause
      // again.
      if ((item == 2 || item == 7) && pausedOn->insert(item).second) {
        *waits = 0;
        return named("P");
      }
    }
    return planned->react(screen, forKey);
  };
}

// In front of the journaled console, so that it sees the screens of a replay too.
class PlayedLesson::Front final : public console::Display {
 public:
  explicit Front(PlayedLesson& played) : played_(played) {}
  void present(const console::TextGrid& grid, bool cursorShown) override {
    played_.frames.push_back({played_.journaled_.now(), console::web::pictureOf(grid, cursorShown)});
    played_.journaled_.present(grid, cursorShown);
  }
  void beep() override { played_.journaled_.beep(); }
  void finish() override { played_.journaled_.finish(); }

 private:
  PlayedLesson& played_;
};

// Writes the journal's bytes as the server does, and hands the records on.
class PlayedLesson::Recorder final : public console::web::JournalSink {
 public:
  Recorder(PlayedLesson& played, console::web::JournalSink* next, serve::JournalHeader header)
      : played_(played), next_(next), header_(std::move(header)) {}

  // Scores and frame count are noted before the run adds to them. The bytes begin afresh with the
  // header, so a write holds the journal of its own run only, and records of the run before that
  // were never flushed are dropped.
  void runStarts(const JournalRecord& start) override {
    played_.scoresAtRunStart_.push_back(played_.scores());
    played_.runsStartAt.push_back(played_.frames.size());
    bytes_ = serve::journalStart(header_);
    serve::appendRecord(start, bytes_);
    waiting_.clear();
    if (next_) next_->runStarts(start);
    written();
  }
  // Records wait here until a flush, but a key group counts as taken at once.
  void append(const JournalRecord& record) override {
    serve::appendRecord(record, waiting_);
    if (record.kind == JournalRecord::Kind::keys) played_.keysTaken.push_back(record);
    if (next_) next_->append(record);
  }
  void flush() override {
    if (next_) next_->flush();
    // A flush with nothing waiting adds no write, though the next sink has still heard of it.
    if (waiting_.empty()) return;
    bytes_ += waiting_;
    waiting_.clear();
    written();
  }

 private:
  void written() {
    // A run may start before any screen was shown; the picture is then blank.
    const ScreenPicture picture = played_.frames.empty() ? ScreenPicture{} : played_.frames.back().picture;
    played_.writes.push_back({bytes_, played_.runsStartAt.size() - 1, played_.lesson_.state, picture});
  }

  PlayedLesson& played_;
  console::web::JournalSink* next_;
  const serve::JournalHeader header_;
  std::string bytes_;
  std::string waiting_;
};

// Front and Recorder get this object before the journaled console and the lesson are built, so
// their constructors may only keep the reference. The course is not moved from, as the body still
// reads it.
PlayedLesson::PlayedLesson(std::vector<JournalRecord> course, console::web::JournalSink* sink, serve::JournalHeader header)
    : front_(std::make_unique<Front>(*this)),
      recorder_(std::make_unique<Recorder>(*this, sink, std::move(header))),
      journaled_(live_.backend(), recorder_.get(), course),
      screen_({*front_, journaled_, journaled_, journaled_}),
      lesson_{{}, screen_, drives_} {
  std::filesystem::create_directories(folder_.driveFolder() / "USER_PRG" / "SCORES");
  drives_.map('M', folder_.driveFolder());
  // As the server resumes a lesson: at the pace its journal ends with.
  live_.setPace(console::web::paceOf(course));
}

// Defined here because the unique pointers can delete Front and Recorder only where those classes
// are complete.
PlayedLesson::~PlayedLesson() = default;

// Without a student the handler set earlier stays, which is how the keys of typeAgain get played.
void PlayedLesson::play(const Student& student) {
  if (student) {
    live_.onWait([this, student](bool forKey) {
      pace();
      const ScreenPicture now = console::web::pictureOf(screen_.grid(), live_.cursorShown());
      for (const std::string& name : student(now, forKey)) live_.type(keyOf(name));
    });
  }
  try {
    outcome = lesson::runLesson(lesson_);
  } catch (const console::HeadlessIdle& idle) {
    ADD_FAILURE() << "the lesson waits for a key no one types, at step " << idle.at << "\n" << screenDump();
  }
}

std::optional<ScreenPicture> PlayedLesson::replayToItsEnd() {
  std::optional<ScreenPicture> live;
  // The first wait's screen is kept and the run interrupted once; later waits while it stops
  // change nothing. If no wait comes, the result stays empty.
  live_.onWait([this, &live](bool) {
    if (live) return;
    live = console::web::pictureOf(screen_.grid(), live_.cursorShown());
    live_.interrupt(SIGTERM);
  });
  outcome = lesson::runLesson(lesson_);
  return live;
}

void PlayedLesson::typeAgain(const std::vector<JournalRecord>& taken, console::Steps after) {
  live_.onWait([this, taken, after, typed = false](bool) mutable {
    pace();
    if (typed || journaled_.replaying()) return;
    typed = true;
    // Taken steps are on the journaled clock, typing is on the live one. With the journaled clock
    // at 5000 and the live one at 200, a group taken at 5300 is typed at live step 500.
    const console::Steps offset = live_.now() - journaled_.now();
    for (const JournalRecord& group : taken) {
      // Groups up to and including this step are left out.
      if (group.step <= after) continue;
      for (const console::Keystroke key : group.keys) live_.typeAt(group.step + offset, key);
    }
  });
}

void PlayedLesson::pace() {
  if (!pacer_) return;
  if (const int pace = pacer_(console::web::pictureOf(screen_.grid(), live_.cursorShown()))) live_.setPace(pace);
}

PlayedLesson::Files PlayedLesson::scores() const {
  Files files;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.driveFolder() / "USER_PRG" / "SCORES"))
    files[entry.path().filename().string()] = fileBytes(entry.path());
  return files;
}

// Compares with the files as they stood when the run began, so a file rewritten with the same
// bytes is not listed. The run must have started already.
PlayedLesson::Files PlayedLesson::writtenFrom(std::size_t run) const {
  Files written;
  for (const auto& [name, bytes] : scores()) {
    const auto before = scoresAtRunStart_[run].find(name);
    if (before == scoresAtRunStart_[run].end() || before->second != bytes) written[name] = bytes;
  }
  return written;
}

std::string PlayedLesson::screenDump() const {
  std::string dump;
  for (int row = 1; row <= console::gridRows; ++row) dump += screen_.grid().rowText(row) + "|\n";
  return dump;
}

}  // namespace velmora_test
