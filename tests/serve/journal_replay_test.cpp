// A lesson's journal replayed: for a table of scripted lessons, the journal a
// run wrote, read back from its bytes, replays to the same screens at every
// wait, the same lesson state and the same result files, byte for byte; and a
// run cut off at any of its journal's writes (a crash), replayed and played on
// with the same keys, comes out as the run that was never cut off.
#include <gtest/gtest.h>

#include <ostream>
#include <set>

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

INSTANTIATE_TEST_SUITE_P(Lessons, JournalReplay, testing::ValuesIn(lessons),
                         [](const testing::TestParamInfo<Lesson>& lesson) {
                           std::string name;
                           for (const char c : std::string(lesson.param.name)) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

}  // namespace
