#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frame/question_bank.h"
#include "report/result_folders.h"

namespace report {

// Texts here are UTF-8, ready to show.
struct StudentRow {
  std::string classSection;
  std::string loginName;
  std::string dateText;
  std::string timeText;
  int stoppedAt = 0;
  int score = 0;
  int rightFirstTime = 0;
  int missed = 0;
  int missedAgain = 0;
  std::string file;
};

// Counts are of lessons (result files), so a student who ran twice counts twice.
struct ItemRow {
  int item = 0;
  std::string completedSentence;
  int played = 0;
  int missed = 0;
  int missedAgain = 0;
};

struct SkippedFile {
  std::string file;
  std::string reason;
};

struct ReportSummary {
  int students = 0;  // distinct section and login name
  int resultFiles = 0;
  int finished = 0;
  int stoppedEarly = 0;
  std::optional<double> averageScore;
};

struct ClassReport {
  std::vector<StudentRow> students;  // by section, login name, then date and time
  std::vector<ItemRow> items;        // items anyone missed, most missed first
  std::vector<SkippedFile> skipped;  // in path order
  ReportSummary summary;
  int endMarkerItem = 0;  // where a finished lesson stops
};

ClassReport buildClassReport(const std::vector<FoundFile>& files, const frame::QuestionBank& bank);

// "end" for a finished lesson, else the item number.
std::string stoppedAtText(const StudentRow& row, int endMarkerItem);
// "(no name)" for a run stopped before a name was typed.
std::string loginNameText(const StudentRow& row);
// The path as text with control characters made visible, safe to print anywhere.
std::string visiblePath(const std::filesystem::path& path);

}  // namespace report
