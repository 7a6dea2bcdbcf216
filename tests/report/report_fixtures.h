#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "frame/lesson_state.h"
#include "report/class_report.h"
#include "report/result_file.h"
#include "scratch_folder.h"

namespace report_test {

// A fresh temporary folder, removed with everything in it.
class TempFolder : public velmora_test::ScratchFolder {
 public:
  TempFolder() : ScratchFolder("velmora-report") {}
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

// A file as the folder reader would have found it: its path and what it holds.
struct FoundFile {
  std::string path;
  report::ParsedResultFile parsed;
};
FoundFile foundFile(const std::string& path, const Lesson& lesson, std::string_view date = "03-15-1996",
                    std::string_view time = "10:42:07");
frame::QuestionBank builtInBank();
// The report of these files, each folder ("s" of "s/CKAVLOM.GN1") read in the order first met.
report::ClassReport reportOf(const std::vector<FoundFile>& files);
// The five lessons, an earlier lesson of one student in another folder, and a bad file.
std::vector<FoundFile> classFiles();

// A class as weekly copies of its scores folder: `weeks` folders week1, week2 ...
// under `root`, each with a lesson of every one of `students` students (spread
// over the six sections), written by the lesson's own writer. The misses follow
// a fixed pattern like a real class's: a few students miss ten or more items,
// most a handful, some none; some items are much harder than others; most
// students improve from week to week, some do not.
std::vector<std::filesystem::path> writeWeeklyFolders(const std::filesystem::path& root, int weeks, int students);

}  // namespace report_test
