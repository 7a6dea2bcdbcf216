#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frame/item_set.h"
#include "frame/question_bank.h"
#include "report/result_file.h"

namespace report {

using ItemSet = std::bitset<frame::itemSlots + 1>;

// A set of items the lessons played: the built-in table, or a teacher's set,
// which the index beside the result files names for each lesson of its own.
struct PlayedSet {
  std::string title;  // UTF-8
  std::string hash;   // empty for the built-in table
  int itemCount = 0;
  // Its items were given to the report, so its sentences are named; else the
  // lessons of the set are reported by item numbers.
  bool known = true;
  std::vector<std::string> sentences;  // completed sentence of each item, [0] empty; empty when not known

  int endMarkerItem() const { return itemCount + 1; }
  int possibleScore() const;
};

// How far a lesson went, as far as its file can tell.
enum class LessonReach {
  firstPass,      // stopped in the first pass, at item `stoppedAt` (0: before the first item)
  reviewUnknown,  // the first pass was completed; a stop in the review writes what its end writes
  finished,       // the first pass was completed and the review is known to have reached its last item
};

// One lesson, counted once however many files hold it. Texts are UTF-8.
struct LessonRecord {
  std::string classSection;
  std::string loginName;
  std::string fileName;      // shown form of the first file that holds it
  std::uint32_t folder = 0;  // index into ClassReport::folders
  int date = 0;              // YYYYMMDD
  int time = 0;              // HHMMSS
  int stoppedAt = 0;
  int score = 0;
  int copies = 1;  // files holding this same lesson
  std::uint32_t set = 0;  // into ClassReport::sets
  LessonReach reach = LessonReach::firstPass;
  ItemSet played;
  ItemSet missed;       // in the first pass
  ItemSet missedAgain;  // in the review as well

  std::uint8_t rightCount = 0;  // the counts of the sets above, kept for the tables
  std::uint8_t missedTotal = 0;
  std::uint8_t missedAgainTotal = 0;

  int rightFirstTime() const { return rightCount; }
  int missedCount() const { return missedTotal; }
  int missedAgainCount() const { return missedAgainTotal; }
};

// A student is a section and a login name; the lessons are in date order.
struct Student {
  std::size_t firstLesson = 0;  // into ClassReport::lessons
  std::size_t lessonCount = 0;
};

// Counts over the latest lesson of each student of a section.
struct ItemRow {
  std::uint32_t set = 0;  // into ClassReport::sets
  int item = 0;
  int played = 0;
  int missed = 0;
  int missedAgain = 0;
};

struct Section {
  std::string classSection;
  std::size_t firstStudent = 0;  // into ClassReport::students
  std::size_t studentCount = 0;
  std::vector<ItemRow> items;  // items anyone missed, most missed first
};

struct SkippedFile {
  std::string file;  // shown form of the path
  std::string reason;
  bool unreadable = false;  // a folder or a file given that could not be read at all
  // A file of a folder read: that folder and the file's shown name.
  std::optional<std::uint32_t> folder;
  std::string name;
};

struct ReportSummary {
  int students = 0;
  int lessons = 0;        // counted once each
  int resultFiles = 0;    // files read as result files, copies included
  int copies = 0;         // files holding a lesson already counted
  int unregistered = 0;   // runs stopped before anyone registered, counted once each
  // Of each student's latest lesson:
  int finished = 0;
  int reviewUnknown = 0;
  int stoppedEarly = 0;
  std::optional<double> averageScore;
};

// What a teacher's class list gave the students (see class_list.h).
struct UnmatchedStudent {
  std::size_t student = 0;  // into ClassReport::students
  std::string reason;
};
struct ClassListMatch {
  std::string source;                       // the list's shown name
  std::size_t rows = 0;                     // its rows read
  std::vector<std::string> accounts;        // the platform's account of each student; empty where none
  std::vector<UnmatchedStudent> unmatched;  // by section and name
  std::vector<std::string> problems;        // its rows left out, a line each
};

struct ClassReport {
  std::vector<std::string> folders;       // shown form of each folder read, in the order given
  std::vector<LessonRecord> lessons;            // by section, name, date and time
  std::vector<Student> students;          // by section and name
  std::vector<Section> sections;          // by section
  std::vector<LessonRecord> unregistered;       // runs stopped before anyone registered, by date and time
  std::vector<SkippedFile> skipped;       // in path order
  // The built-in table first, then each teacher's set the lessons played, in the order met.
  std::vector<PlayedSet> sets;
  ReportSummary summary;

  const PlayedSet& setOf(const LessonRecord& lesson) const { return sets[lesson.set]; }
  // The item's completed sentence, or for a set not given, what stands in its place.
  std::string sentence(std::uint32_t set, int item) const;
  std::optional<ClassListMatch> classList;  // when the teacher gave one

  const LessonRecord& latestLesson(const Student& student) const {
    return lessons[student.firstLesson + student.lessonCount - 1];
  }
  // The whole shown path, for a table that stands on its own.
  std::string filePath(const LessonRecord& lesson) const;
  // The path within its folder, for an output that lists the folders once at
  // its head: the name alone when there is one folder, else "2/NAME" for a
  // file of the second folder.
  std::string fileInFolder(const LessonRecord& lesson) const;
  std::string fileInFolder(const SkippedFile& file) const;
  // "2/" before the second folder in that list; empty when there is one folder.
  std::string folderLabel(std::uint32_t folder) const;
};

// Gathers lessons one file at a time, keeping per lesson only what the report shows.
class ClassReportBuilder {
 public:
  // `bank` holds the built-in table; `givenSets` the teacher's sets whose sentences are named.
  explicit ClassReportBuilder(const frame::QuestionBank& bank, const std::vector<frame::SharedItemSet>& givenSets = {});

  // The bytes of an index of sets (frame/set_index.h) found beside result files.
  void addSetIndex(std::string_view bytes);

  // `shownPath` is the folder's path made safe to show; gives its index, the
  // same for the same folder.
  std::uint32_t addFolder(std::string shownPath);
  void addFile(std::uint32_t folder, std::string shownName, const ParsedResultFile& parsed);
  // A file or folder that could not be read at all.
  void addUnreadable(std::string shownPath, std::string reason);

  ClassReport build() &&;

 private:
  struct IndexedLesson {
    std::string hash;
    int itemCount = 0;
    std::string title;
  };
  std::uint32_t setFor(const std::string& fileName, const ResultFile& file);

  ClassReport report_;
  std::unordered_map<std::string, std::uint32_t> folderIndex_;
  std::vector<frame::SharedItemSet> givenSets_;
  // By the result file's name in capitals, its date and its time.
  std::unordered_map<std::string, IndexedLesson> indexed_;
  // Each set the lessons played, by its hash and item count: its number in ClassReport::sets.
  std::unordered_map<std::string, std::uint32_t> setNumbers_;
};

// The order students are listed in within a section.
enum class StudentOrder { byName, byNeed };

// What the outputs need beyond the report itself.
struct RenderOptions {
  StudentOrder order = StudentOrder::byName;
  std::string madeAt;  // when the report was made, as the reader's clock shows it
};

// The students of a section in the given order: by name, or most in need of
// help first (most missed again in the latest lesson, then the lowest score).
std::vector<const Student*> studentsInOrder(const ClassReport& report, const Section& section, StudentOrder order);

// "YYYY-MM-DD" and the file's own "MM-DD-YYYY"; "HH:MM:SS".
std::string isoDateText(int date);
std::string fileDateText(int date);
std::string timeText(int time);

}  // namespace report
