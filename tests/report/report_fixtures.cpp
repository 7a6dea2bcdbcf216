#include "report_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <sstream>
#include <stdexcept>

#include "console/number_text.h"
#include "finish/score_file.h"

namespace report_test {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-report-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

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

report::FoundFile foundFile(const std::string& path, const Lesson& lesson, std::string_view date,
                            std::string_view time) {
  return {path, report::parseResultFile(resultFileBytes(lessonState(lesson), date, time))};
}

frame::QuestionBank builtInBank() {
  frame::QuestionBank bank;
  frame::loadQuestionBank(bank);
  return bank;
}

std::vector<report::FoundFile> classFiles() {
  return {foundFile("s/AZEDKOW.GN1", negativeScore),
          foundFile("s/CKAVLOM.GN1", finishedLesson),
          foundFile("t/CKAVLOM.GN1", finishedLesson, "01-02-1996", "09:00:00"),
          foundFile("s/BJO ANN.GN1", earlyStop),
          {"s/BAD.GN1", report::parseResultFile("junk\n")},
          foundFile("s/AABCD.GN1", fourCharacterName),
          foundFile("s/.GN1", unregistered)};
}

}  // namespace report_test
