// A lesson's journal replayed: for a table of scripted lessons, the journal a
// run wrote, read back from its bytes, replays to the same screens at every
// wait, the same lesson state and the same result files, byte for byte; and a
// run cut off at any of its journal's writes (a crash), replayed and played on
// with the same keys, comes out as the run that was never cut off.
#include <gtest/gtest.h>

#include <ostream>
#include <set>

#include "exercise/item_set_reader.h"
#include "played_lesson.h"

namespace {

using console::Steps;
using console::web::JournalRecord;
using velmora_test::Frame;
using velmora_test::Keys;
using velmora_test::named;
using velmora_test::PlayedLesson;
using velmora_test::Student;

using Pacer = std::function<int(const velmora_test::ScreenPicture&)>;

struct Lesson {
  const char* name;
  std::function<Student()> student;
  // Files the lesson writes at the least.
  std::vector<const char*> files;
  // The teacher's pace as the lesson goes on.
  Pacer pacer = {};
};

void PrintTo(const Lesson& lesson, std::ostream* out) { *out << lesson.name; }

Student slowStudentStoppedAtItemOne() {
  auto steps = velmora_test::registration("MEHMET", "OPB", "1");
  steps.insert(steps.end(), {{"Q=UP", Keys{"F10"}}, {"PRESS <ENTER> PLEASE.", named("\r")}, {"YOUR CHOICE", named("1\r")}});
  return velmora_test::scriptedStudent(steps);
}

// Slower from item 2, much slower from item 4, a little from item 7, and back in the second run.
int teachersPace(const velmora_test::ScreenPicture& screen) {
  if (!screen.rowText(20).starts_with("Q=UP")) return 0;
  const std::string header = screen.rowText(1);
  const int item = std::stoi(header.substr(header.find('#') + 1));
  if (header.starts_with("ABCD")) return 1;
  return item >= 7 ? 2 : item >= 4 ? 10 : item >= 2 ? 4 : 0;
}

const Lesson lessons[] = {
    // Hits, misses and time-outs, the bonus games, the review, the teacher's menu and a restart,
    // then F10 in the first pass of the second run.
    {"a whole lesson, a restart and F10", velmora_test::plannedStudent, {"CKAVLOM.GN1", "AABCD.GN1"}},
    {"pauses", velmora_test::pausingStudent, {"CKAVLOM.GN1", "AABCD.GN1"}},
    {"a pace the teacher changes", velmora_test::plannedStudent, {"CKAVLOM.GN1", "AABCD.GN1"}, teachersPace},
    {"F10 in a line input",
     [] {
       return velmora_test::scriptedStudent({{"CAPS LOCK ON", named("x")},
                                             {"PRESS S TO START", named("S")},
                                             {"LOGIN NAME", Keys{"K", "A", "F10", "V", "Enter"}},
                                             {"PRESS <ENTER> PLEASE.", named("\r")},
                                             {"YOUR CHOICE", named("1\r")}});
     },
     {}},
    {"F10 on the first item at the slow speed", slowStudentStoppedAtItemOne, {"BMEHMET.GN1"}},
};

void expectSameFrames(const std::vector<Frame>& original, std::size_t from, const std::vector<Frame>& replayed,
                      const std::string& what) {
  ASSERT_EQ(replayed.size(), original.size() - from) << what;
  for (std::size_t i = 0; i < replayed.size(); ++i) {
    ASSERT_EQ(replayed[i], original[from + i]) << what << ", screen " << i << "\nreplayed:\n"
                                               << describe(replayed[i]) << "as played:\n"
                                               << describe(original[from + i]);
  }
}

class JournalReplay : public testing::TestWithParam<Lesson> {};

frame::SharedItemSet setNamed(const std::string& name, const std::string& sentence) {
  return exercise::readItemSet("# " + name + "\n" + sentence + " | UP | DOWN | 1\nTWO ..... . | A | B | 2\n", name + ".items").set;
}

// The wall chose another set meanwhile: a resumed lesson plays the set its journal holds.
TEST(JournalReplayOfASet, aResumedLessonPlaysTheSetOfItsJournal) {
  serve::ItemShelf shelf({setNamed("first", "ONE ..... HERE."), setNamed("second", "ANOTHER ..... THERE.")}, std::nullopt);
  PlayedLesson original;
  original.chooseItemsFrom(shelf);
  auto steps = velmora_test::registration("MEHMET", "OPB", "1");
  steps.insert(steps.end(), {{"Q=UP", Keys{"F10"}}, {"PRESS <ENTER> PLEASE.", named("\r")}, {"YOUR CHOICE", named("1\r")}});
  original.play(velmora_test::scriptedStudent(steps));
  ASSERT_EQ(original.state().questionBank[1].sentence, "ONE ..... HERE.");

  ASSERT_TRUE(shelf.choose("second.items"));
  const serve::JournalContents whole = serve::readJournal(original.writes.back().bytes);
  ASSERT_EQ(whole.damage, "");
  PlayedLesson resumed(whole.course);
  resumed.chooseItemsFrom(shelf);
  resumed.play();
  expectSameFrames(original.frames, original.runsStartAt.back(), resumed.frames, "the set's journal");
  ASSERT_TRUE(resumed.state().itemSet);
  EXPECT_EQ(resumed.state().itemSet->title, "first");
  EXPECT_EQ(resumed.state().questionBank, original.state().questionBank);
  EXPECT_EQ(resumed.scores(), original.scores());
}

TEST_P(JournalReplay, givesTheSameScreensStateAndFilesAsTheRunThatWroteIt) {
  const Lesson& planned = GetParam();
  PlayedLesson original;
  original.paceBy(planned.pacer);
  original.play(planned.student());
  ASSERT_EQ(original.outcome.exitStatus(), 0) << original.outcome.failureReport;
  for (const char* name : planned.files) ASSERT_TRUE(original.scores().contains(name)) << name;
  ASSERT_GT(original.writes.size(), 3u);
  if (planned.pacer) {
    std::set<int> paces;
    for (const PlayedLesson::Write& write : original.writes) {
      for (const JournalRecord& record : serve::readJournal(write.bytes).course)
        if (record.kind == JournalRecord::Kind::pace) paces.insert(record.pace);
    }
    EXPECT_EQ(paces, (std::set<int>{1, 2, 4, 10})) << "the journal keeps every pace the lesson was given";
  }

  // The journal of the last run, whole: the replay plays that run to its end by itself.
  const serve::JournalContents whole = serve::readJournal(original.writes.back().bytes);
  ASSERT_EQ(whole.damage, "");
  EXPECT_EQ(whole.header, velmora_test::testHeader);
  PlayedLesson replayed(whole.course);
  replayed.play();
  expectSameFrames(original.frames, original.runsStartAt.back(), replayed.frames, "the whole journal");
  EXPECT_EQ(replayed.state(), original.state());
  // The run before a restart is not played again, nor its file written again.
  EXPECT_EQ(replayed.scores(), original.writtenFrom(original.runsStartAt.size() - 1));

  // Cut off after some of its writes, as by a crash: replayed, then played on with the same keys.
  constexpr std::size_t cuts = 12;
  for (std::size_t cut = 1; cut <= cuts; ++cut) {
    const PlayedLesson::Write& write = original.writes[cut * (original.writes.size() - 1) / cuts];
    const serve::JournalContents contents = serve::readJournal(write.bytes);
    ASSERT_EQ(contents.damage, "");
    Steps end = 0;
    for (const JournalRecord& record : contents.course) end = std::max(end, record.step);
    PlayedLesson resumed(contents.course);
    resumed.paceBy(planned.pacer);
    resumed.typeAgain(original.keysTaken, end);
    resumed.play();
    const std::string what = "cut " + std::to_string(cut) + " at step " + std::to_string(end);
    expectSameFrames(original.frames, original.runsStartAt[write.run], resumed.frames, what);
    EXPECT_EQ(resumed.state(), original.state()) << what;
    EXPECT_EQ(resumed.scores(), original.writtenFrom(write.run)) << what;
  }
}

// Where records of a journal end, and a point inside each of them (after its
// kind, inside its length, in its middle or before its checksum's last byte, in
// turn): every record's, or every `stride`th's.
std::vector<std::size_t> cutsOf(const std::string& bytes, std::size_t stride) {
  std::vector<std::size_t> cuts;
  std::size_t records = 0;
  for (std::size_t at = 10; at + 7 <= bytes.size(); ++records) {
    const std::size_t length = static_cast<unsigned char>(bytes[at + 1]) | static_cast<unsigned char>(bytes[at + 2]) << 8;
    const std::size_t end = at + length + 7;
    const std::size_t inside[] = {at + 1, at + 2, at + 3 + length / 2, end - 1};
    if (records % stride == 0) cuts.insert(cuts.end(), {inside[records / stride % 4], end});
    at = end;
  }
  return cuts;
}

TEST_P(JournalReplay, cutAnywhereEndsOnTheScreenOfItsLastWholeRecord) {
  const Lesson& planned = GetParam();
  PlayedLesson original;
  original.play(planned.student());
  for (std::size_t run = 0; run < original.runsStartAt.size(); ++run) {
    std::vector<const PlayedLesson::Write*> writes;
    for (const PlayedLesson::Write& write : original.writes)
      if (write.run == run) writes.push_back(&write);
    const std::string& bytes = writes.back()->bytes;
    const std::size_t firstFrame = original.runsStartAt[run];
    const std::size_t endFrame = run + 1 < original.runsStartAt.size() ? original.runsStartAt[run + 1] : original.frames.size();
    // Every record of the shorter lessons; of the whole ones, enough to keep the test quick.
    const std::size_t stride = std::max<std::size_t>(1, cutsOf(bytes, 1).size() / 2 / 120);
    for (const std::size_t cut : cutsOf(bytes, stride)) {
      const serve::JournalContents contents = serve::readJournal(std::string_view(bytes).substr(0, cut));
      // Its first records are written whole, by a rename, or not at all.
      if (contents.course.empty()) continue;
      const std::string what = "run " + std::to_string(run) + " cut at byte " + std::to_string(cut) + " of " +
                               std::to_string(bytes.size());
      ASSERT_EQ(contents.damage, "") << what;
      ASSERT_EQ(contents.wholeLength <= cut && cut - contents.wholeLength < 7 + 8 + 2 + 2 * 4096, true) << what;
      Steps end = 0;
      for (const JournalRecord& record : contents.course) end = std::max(end, record.step);
      std::size_t expected = firstFrame;
      for (std::size_t i = firstFrame; i < endFrame && original.frames[i].at <= end; ++i) expected = i;
      PlayedLesson resumed(contents.course);
      const std::optional<velmora_test::ScreenPicture> resumedOn = resumed.replayToItsEnd();
      // The whole journal of a run that ended plays to its end, as the test above has it.
      if (cut == bytes.size() && !resumedOn) continue;
      ASSERT_TRUE(resumedOn) << what;
      const velmora_test::ScreenPicture& shown = *resumedOn;
      ASSERT_EQ(shown, original.frames[expected].picture)
          << what << "\nresumed on:\n" << velmora_test::describe({end, shown}) << "expected:\n" << velmora_test::describe(original.frames[expected]);
      // At the end of a write, the screen the page was sent last.
      // (The run's first write, of its start, comes before any screen.)
      for (const PlayedLesson::Write* write : writes) {
        if (write->bytes.size() != cut || write == writes.front()) continue;
        ASSERT_EQ(shown, write->picture) << what;
        EXPECT_EQ(resumed.state().itemNumber, write->state.itemNumber) << what;
        EXPECT_EQ(resumed.state().players[1].score, write->state.players[1].score) << what;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Lessons, JournalReplay, testing::ValuesIn(lessons),
                         [](const testing::TestParamInfo<Lesson>& lesson) {
                           std::string name;
                           for (const char c : std::string(lesson.param.name)) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

}  // namespace
