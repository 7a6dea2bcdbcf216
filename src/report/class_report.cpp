#include "report/class_report.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

#include "console/cp437.h"

namespace report {

namespace {

constexpr std::string_view gap = ".....";

int endMarkerOf(const frame::QuestionBank& bank) {
  for (int item = 1; item <= frame::itemSlots; ++item) {
    if (bank[item].sentence == frame::endMarker) return item;
  }
  return frame::itemSlots + 1;
}

std::string completedSentence(const frame::Question& question) {
  std::string sentence = question.sentence;
  const std::string& answer = question.correctChoice == 1 ? question.choiceTop : question.choiceBottom;
  if (const auto at = sentence.find(gap); at != std::string::npos) sentence.replace(at, gap.size(), answer);
  return console::cp437ToUtf8(sentence);
}

// "MM-DD-YYYY HH:MM:SS" in an order that sorts by time.
std::string sortableMoment(const StudentRow& row) {
  const std::string& d = row.dateText;
  return d.substr(6, 4) + d.substr(0, 2) + d.substr(3, 2) + row.timeText;
}

StudentRow studentRow(const FoundFile& found) {
  const ResultFile& file = *found.parsed.result;
  StudentRow row{console::cp437ToUtf8(file.classSection),
                 console::cp437ToUtf8(file.loginName),
                 file.dateText,
                 file.timeText,
                 file.stoppedAt,
                 file.score,
                 0,
                 0,
                 0,
                 visiblePath(found.path)};
  for (const ItemNote note : file.notes) {
    if (note == ItemNote::rightFirstTime) ++row.rightFirstTime;
    if (note == ItemNote::missed || note == ItemNote::missedAgain) ++row.missed;
    if (note == ItemNote::missedAgain) ++row.missedAgain;
  }
  return row;
}

std::vector<ItemRow> itemRows(const std::vector<const ResultFile*>& lessons, const frame::QuestionBank& bank,
                              int endMarkerItem) {
  std::vector<ItemRow> rows;
  for (int item = 1; item < endMarkerItem; ++item) {
    ItemRow row{item, completedSentence(bank[item]), 0, 0, 0};
    for (const ResultFile* lesson : lessons) {
      const ItemNote note = lesson->notes[item];
      if (note != ItemNote::notPlayed) ++row.played;
      if (note == ItemNote::missed || note == ItemNote::missedAgain) ++row.missed;
      if (note == ItemNote::missedAgain) ++row.missedAgain;
    }
    if (row.missed > 0) rows.push_back(std::move(row));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const ItemRow& a, const ItemRow& b) {
    return std::tie(b.missed, b.missedAgain) < std::tie(a.missed, a.missedAgain);
  });
  return rows;
}

ReportSummary summaryOf(const std::vector<StudentRow>& students, int endMarkerItem) {
  ReportSummary summary;
  std::set<std::pair<std::string, std::string>> distinct;
  long long total = 0;
  for (const StudentRow& row : students) {
    distinct.emplace(row.classSection, row.loginName);
    ++(row.stoppedAt == endMarkerItem ? summary.finished : summary.stoppedEarly);
    total += row.score;
  }
  summary.students = static_cast<int>(distinct.size());
  summary.resultFiles = static_cast<int>(students.size());
  if (!students.empty()) summary.averageScore = static_cast<double>(total) / static_cast<double>(students.size());
  return summary;
}

}  // namespace

ClassReport buildClassReport(const std::vector<FoundFile>& files, const frame::QuestionBank& bank) {
  ClassReport report;
  report.endMarkerItem = endMarkerOf(bank);
  std::vector<const ResultFile*> lessons;
  for (const FoundFile& found : files) {
    if (found.parsed.result) {
      report.students.push_back(studentRow(found));
      lessons.push_back(&*found.parsed.result);
    } else {
      report.skipped.push_back({visiblePath(found.path), found.parsed.problem});
    }
  }
  std::stable_sort(report.students.begin(), report.students.end(), [](const StudentRow& a, const StudentRow& b) {
    return std::forward_as_tuple(a.classSection, a.loginName, sortableMoment(a)) <
           std::forward_as_tuple(b.classSection, b.loginName, sortableMoment(b));
  });
  report.items = itemRows(lessons, bank, report.endMarkerItem);
  report.summary = summaryOf(report.students, report.endMarkerItem);
  return report;
}

std::string stoppedAtText(const StudentRow& row, int endMarkerItem) {
  return row.stoppedAt == endMarkerItem ? "end" : std::to_string(row.stoppedAt);
}

std::string loginNameText(const StudentRow& row) { return row.loginName.empty() ? "(no name)" : row.loginName; }

std::string visiblePath(const std::filesystem::path& path) {
  std::string text = path.string();
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
  }
  return text;
}

}  // namespace report
