#include "report_fixtures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <sstream>
#include <stdexcept>

#include "console/number_text.h"
#include "finish/score_file.h"

namespace report_test {

std::string rightNote(int item) { return console::numberToText(item) + ". -"; }
std::string missedNote(int item) { return console::numberToText(item) + ". WRONG"; }
std::string missedAgainNote(int item) {
  return missedNote(item) + "    " + console::numberToText(item) + ". WRONG AGAIN!";
}

frame::LessonState lessonState(const Lesson& lesson) {
  frame::LessonState state;
  if (lesson.loginName) {
    state.playerCount = 1;
    state.players[1] = {lesson.loginName, lesson.classSection, lesson.score};
  }
  state.stoppedAt = lesson.stoppedAt;
  const auto listed = [](const std::vector<int>& items, int item) {
    return std::find(items.begin(), items.end(), item) != items.end();
  };
  for (int item = 1; item < lesson.stoppedAt && item <= frame::itemSlots; ++item) {
    state.reviewNote[item] = listed(lesson.missedAgain, item) ? missedAgainNote(item)
                             : listed(lesson.missed, item)    ? missedNote(item)
                                                              : rightNote(item);
  }
  return state;
}

std::string resultFileBytes(const frame::LessonState& state, std::string_view date, std::string_view time) {
  const auto pieces = finish::scoreFileFields(state, date, time);
  return std::accumulate(pieces.begin(), pieces.end(), std::string());
}

std::filesystem::path writeResultFile(const std::filesystem::path& folder, const frame::LessonState& state,
                                      std::string_view date, std::string_view time) {
  const std::string dosPath = finish::scorePath(state);
  const auto file = folder / dosPath.substr(dosPath.rfind('\\') + 1);
  writeBytes(file, resultFileBytes(state, date, time));
  return file;
}

void writeBytes(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string readBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

FoundFile foundFile(const std::string& path, const Lesson& lesson, std::string_view date, std::string_view time) {
  return {path, report::parseResultFile(resultFileBytes(lessonState(lesson), date, time))};
}

frame::QuestionBank builtInBank() {
  frame::QuestionBank bank;
  frame::loadQuestionBank(bank);
  return bank;
}

report::ClassReport reportOf(const std::vector<FoundFile>& files) {
  report::ClassReportBuilder builder(builtInBank());
  for (const FoundFile& file : files) {
    const auto slash = file.path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : file.path.substr(0, slash);
    builder.addFile(builder.addFolder(folder), file.path.substr(slash + 1), file.parsed);
  }
  return std::move(builder).build();
}

std::vector<FoundFile> classFiles() {
  return {foundFile("s/AZEDKOW.GN1", negativeScore),
          foundFile("s/CKAVLOM.GN1", finishedLesson),
          foundFile("t/CKAVLOM.GN1", finishedLesson, "01-02-1996", "09:00:00"),
          foundFile("s/BJO ANN.GN1", earlyStop),
          {"s/BAD.GN1", report::parseResultFile("junk\n")},
          foundFile("s/AABCD.GN1", fourCharacterName),
          foundFile("s/.GN1", unregistered)};
}

namespace {

constexpr const char* sections[] = {"OPA", "OPB", "OPC", "OPD", "OPE", "OPF"};

// A fixed mix of three numbers, so that the class is the same on every run.
unsigned mixed(unsigned a, unsigned b, unsigned c) {
  unsigned h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  return h ^ (h >> 13);
}

// How many items student s misses in the last week: a few struggle with ten or more,
// most miss a handful, some hardly any.
int lastWeekMisses(int student) {
  const unsigned level = mixed(static_cast<unsigned>(student), 1, 0) % 10;
  const unsigned spread = mixed(static_cast<unsigned>(student), 2, 0);
  if (level < 2) return 10 + static_cast<int>(spread % 7);
  if (level < 8) return 2 + static_cast<int>(spread % 6);
  return static_cast<int>(spread % 2);
}

// Student s in week w: most miss one item more for each week before the last,
// one in five misses more as the weeks go by. Some items are much harder than
// others, the struggling miss more of them again in the review, and one in
// eleven stops the last lesson early.
Lesson weeklyLesson(const std::string& name, int student, int week, int weeks) {
  const auto s = static_cast<unsigned>(student);
  Lesson lesson{name.c_str(), sections[student % 6], 0, 54, {}, {}};
  if (student % 11 == 5 && week == weeks) lesson.stoppedAt = 20 + student % 30;
  const int earlier = weeks - week;
  const int trend = mixed(s, 3, 0) % 5 == 0 ? -1 : 1;
  const int misses = std::clamp(lastWeekMisses(student) + trend * earlier, 0, 20);
  const bool struggling = misses >= 10;
  std::vector<int> items;
  for (unsigned draw = 0; static_cast<int>(items.size()) < misses && draw < 200; ++draw) {
    // Skewed towards the hard end of a fixed order of difficulty.
    const unsigned x = mixed(s, static_cast<unsigned>(week), draw) % 53;
    const int item = 1 + static_cast<int>((x * x / 53 * 19 + 7) % 53);
    if (item < lesson.stoppedAt && std::find(items.begin(), items.end(), item) == items.end()) items.push_back(item);
  }
  std::sort(items.begin(), items.end());
  const bool reviewed = lesson.stoppedAt == 54;
  for (const int item : items) {
    const bool again = reviewed && mixed(s, static_cast<unsigned>(week), 1000u + static_cast<unsigned>(item)) % 10 <
                                       (struggling ? 5u : 2u);
    (again ? lesson.missedAgain : lesson.missed).push_back(item);
  }
  const int missedOnce = static_cast<int>(lesson.missed.size());
  const int missedTwice = static_cast<int>(lesson.missedAgain.size());
  const int played = lesson.stoppedAt - 1;
  // 2 a hit, -2 a miss; a second chance hit earns 1, missed again costs 2 more.
  lesson.score = 2 * (played - missedOnce - missedTwice) - 2 * (missedOnce + missedTwice) +
                 (reviewed ? missedOnce - 2 * missedTwice : 0);
  return lesson;
}

// The Monday of week w of the school year, as the lesson writes a date.
std::string weekDate(int week) {
  using namespace std::chrono;
  const year_month_day day{sys_days{2025y / September / 1} + days{7 * (week - 1)}};
  char text[16];
  std::snprintf(text, sizeof text, "%02u-%02u-%04d", static_cast<unsigned>(day.month()),
                static_cast<unsigned>(day.day()), static_cast<int>(day.year()));
  return text;
}

}  // namespace

std::vector<std::filesystem::path> writeWeeklyFolders(const std::filesystem::path& root, int weeks, int students) {
  std::vector<std::filesystem::path> folders;
  for (int week = 1; week <= weeks; ++week) {
    const auto folder = root / ("week" + std::to_string(week)) / "USER_PRG" / "SCORES";
    std::filesystem::create_directories(folder);
    for (int student = 0; student < students; ++student) {
      // Six characters that differ in the first six: one file per student.
      const std::string name = "S" + std::to_string(100000 + student).substr(1);
      const Lesson lesson = weeklyLesson(name, student, week, weeks);
      writeResultFile(folder, lessonState(lesson), weekDate(week), "10:00:00");
    }
    folders.push_back(folder.parent_path().parent_path());
  }
  return folders;
}

}  // namespace report_test
