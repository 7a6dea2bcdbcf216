#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/headless/headless_backend.h"
#include "console/web/journaled_backend.h"
#include "serve/lessons/item_shelf.h"
#include "console/web/screen_message.h"
#include "frame/lesson.h"
#include "lesson/screen_chain.h"
#include "page_student.h"
#include "scenario.h"
#include "serve/journal/journal_file.h"

namespace velmora_test {

// A screen as the lesson shows it before a wait, with its counting step.
struct Frame {
  console::Steps at = 0;
  ScreenPicture picture;
  friend bool operator==(const Frame&, const Frame&) = default;
};
std::string describe(const Frame& frame);

// Reacts to the screen with keys named as a browser names them.
using Student = std::function<Keys(const ScreenPicture&, bool forKey)>;

// Types a planned key list each time the screen first shows its text.
Student scriptedStudent(std::vector<std::pair<std::string, Keys>> steps);
// Registration with name, section and speed ("1", "2", "3") as a scripted student's steps.
std::vector<std::pair<std::string, Keys>> registration(const std::string& name, const std::string& section,
                                                       const std::string& speed);
// Two runs: the planned student's (page_student.h), run again from the teacher's menu.
Student plannedStudent();
// The planned student who also pauses on items 2 and 7 and stops with F10 at item 9 of the first pass.
Student pausingStudent();

inline const serve::JournalHeader testHeader{"0123456789abcdef0123456789abcdef", 7, 10'000, 1'700'000'000, "test"};

// A lesson on the journaled console over a headless back-end, its journal
// kept as the server keeps it (also handed to `sink`, when given): the bytes
// after each write, with the lesson's state and screen then, every key group
// the lesson took, and where each run's screens begin.
class PlayedLesson {
 public:
  using Files = std::map<std::string, std::string>;
  struct Write {
    std::string bytes;
    std::size_t run = 0;
    frame::LessonState state;
    ScreenPicture picture;
  };

  explicit PlayedLesson(std::vector<console::web::JournalRecord> course = {}, console::web::JournalSink* sink = nullptr,
                        serve::JournalHeader header = testHeader);
  ~PlayedLesson();
  PlayedLesson(const PlayedLesson&) = delete;
  PlayedLesson& operator=(const PlayedLesson&) = delete;

  void play(const Student& student = {});
  // Gives the lesson a pace at each live wait from what the screen shows (0: leave it as it is), as a teacher may.
  void paceBy(std::function<int(const ScreenPicture&)> pacer) { pacer_ = std::move(pacer); }
  // Replays the course to where it goes on live and stops there, as the server's stop
  // cuts a run off: the screen the lesson went on from; none when the run ended in the replay.
  std::optional<ScreenPicture> replayToItsEnd();
  // Keys the lesson took live after step `after`, typed again so that it takes them at the same steps.
  void typeAgain(const std::vector<console::web::JournalRecord>& taken, console::Steps after);

  // The result files, by name; those the runs from `run` on wrote.
  Files scores() const;
  Files writtenFrom(std::size_t run) const;
  std::string screenDump() const;
  const frame::LessonState& state() const { return lesson_.state; }
  // Each run's set of items from the shelf, as a served lesson takes it.
  void chooseItemsFrom(const serve::ItemShelf& shelf) { lesson_.chooseItems = serve::journaledChoice(shelf, journaled_); }

  std::vector<Frame> frames;
  std::vector<Write> writes;
  std::vector<console::web::JournalRecord> keysTaken;
  std::vector<std::size_t> runsStartAt;
  lesson::RunOutcome outcome;

 private:
  class Front;
  class Recorder;

  void pace();

  std::function<int(const ScreenPicture&)> pacer_;
  std::vector<Files> scoresAtRunStart_;
  Scenario folder_;  // for its temporary drive folder
  frame::DosDrives drives_;
  console::HeadlessBackend live_;
  std::unique_ptr<Front> front_;
  std::unique_ptr<Recorder> recorder_;
  console::web::JournaledBackend journaled_;
  console::Console screen_;
  frame::Lesson lesson_;
};

}  // namespace velmora_test
