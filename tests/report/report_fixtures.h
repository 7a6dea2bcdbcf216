#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "frame/lesson_state.h"
#include "report/result_folders.h"

namespace report_test {

// A fresh temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The notes the lesson writes for an item.
std::string rightNote(int item);
std::string missedNote(int item);
std::string missedAgainNote(int item);

// A lesson's end state: one registered player (none when `loginName` is null),
// the items before `stoppedAt` played, right except those listed.
struct Lesson {
  const char* loginName;
  const char* classSection;
  int score;
  int stoppedAt;
  std::vector<int> missed;
  std::vector<int> missedAgain;
};
frame::LessonState lessonState(const Lesson& lesson);

// The result file's bytes as the lesson's own writer produces them.
std::string resultFileBytes(const frame::LessonState& state, std::string_view date = "03-15-1996",
                            std::string_view time = "10:42:07");
// Writes them into `folder` under the name the lesson gives the file; returns its path.
std::filesystem::path writeResultFile(const std::filesystem::path& folder, const frame::LessonState& state,
                                      std::string_view date = "03-15-1996", std::string_view time = "10:42:07");
void writeBytes(const std::filesystem::path& file, std::string_view bytes);
std::string readBytes(const std::filesystem::path& file);

// The five lessons every output is checked against.
inline const Lesson finishedLesson{"KAVLOM", "OPC", 24, 54, {7, 30}, {12}};
inline const Lesson earlyStop{"JO ANN", "OPB", 14, 12, {7}, {}};
inline const Lesson negativeScore{"ZEDKOWSK", "OPA", -4, 54, {30}, {7, 12, 33}};
inline const Lesson fourCharacterName{"ABCD", "OPA", 90, 54, {}, {}};
inline const Lesson unregistered{nullptr, nullptr, 0, 0, {}, {}};

// A file as the folder scan would have found it.
report::FoundFile foundFile(const std::string& path, const Lesson& lesson, std::string_view date = "03-15-1996",
                            std::string_view time = "10:42:07");
frame::QuestionBank builtInBank();
// The five lessons, a second lesson of one student in another folder, and a bad file.
std::vector<report::FoundFile> classFiles();

}  // namespace report_test
