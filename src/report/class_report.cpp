/*
 * Builds a class report from parsed result files in two stages. As files come in,
 * ClassReportBuilder turns each into a LessonRecord, numbering folders and item sets as it meets
 * them, and files it as registered or unregistered; one that did not parse goes to the skipped
 * files. build then sorts the lessons, drops copies, and derives students as runs of neighbouring
 * lessons, sections as runs of students, and the summary. Those runs are a start and a count into
 * the list before them, so lessons and students must not be reordered afterwards. addSetIndex has
 * to come before the files it describes, since addFile looks the set up at once.
 */
#include "report/class_report.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <tuple>
#include <utility>

#include "console/cp437.h"
#include "exercise/first_pass.h"
#include "frame/set_index.h"

namespace report {

namespace {

using exercise::gap;
constexpr std::string_view builtInTitle = "the built-in items";

// Items are numbered from 1 and the first marker ends the table. Without one, every slot counts as
// an item and the answer is one past the last slot, so that marker - 1 is the item count either
// way.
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

// The value of the digits at `positions` of `text`, which the parser has checked are digits.
int digitsValue(std::string_view text, std::initializer_list<std::size_t> positions) {
  int value = 0;
  for (const std::size_t at : positions) value = value * 10 + (text[at] - '0');
  return value;
}

// Year first, so that comparing the numbers compares the dates: 03-15-1999 becomes 19990315.
int packedDate(std::string_view mmddyyyy) {
  return digitsValue(mmddyyyy, {6, 7, 8, 9, 0, 1, 3, 4});
}

int packedTime(std::string_view hhmmss) { return digitsValue(hhmmss, {0, 1, 3, 4, 6, 7}); }

// Nothing left to review, or the last item to review was played again (its
// note gained "WRONG AGAIN!"): the review reached its end. Otherwise the file
// reads the same whether the review ended or was stopped.
LessonReach reachOf(const LessonRecord& lesson, int endMarkerItem) {
  if (lesson.stoppedAt < endMarkerItem) return LessonReach::firstPass;
  if (lesson.missed.none()) return LessonReach::finished;
  // The walk down ends because the test above left at least one missed item. With items 4 and 9
  // missed, 9 decides: missed again means finished, missed once means reviewUnknown.
  int lastMissed = frame::itemSlots;
  while (!lesson.missed.test(static_cast<std::size_t>(lastMissed))) --lastMissed;
  return lesson.missedAgain.test(static_cast<std::size_t>(lastMissed)) ? LessonReach::finished
                                                                       : LessonReach::reviewUnknown;
}

LessonRecord lessonRecord(std::uint32_t folder, std::string shownName, const ResultFile& file, std::uint32_t set,
                          int endMarkerItem) {
  LessonRecord lesson;
  lesson.classSection = console::cp437ToUtf8(file.classSection);
  lesson.loginName = console::cp437ToUtf8(file.loginName);
  lesson.fileName = std::move(shownName);
  lesson.folder = folder;
  lesson.date = packedDate(file.dateText);
  lesson.time = packedTime(file.timeText);
  lesson.stoppedAt = file.stoppedAt;
  lesson.score = file.score;
  lesson.set = set;
  for (int item = 1; item <= frame::itemSlots; ++item) {
    const ItemNote note = file.notes[item];
    const auto slot = static_cast<std::size_t>(item);
    lesson.played.set(slot, note != ItemNote::notPlayed);
    // An item missed again is also missed, and a missed one is also played, so missedAgain lies
    // within missed and missed within played; the subtraction below cannot go under zero.
    lesson.missed.set(slot, note == ItemNote::missed || note == ItemNote::missedAgain);
    lesson.missedAgain.set(slot, note == ItemNote::missedAgain);
  }
  lesson.rightCount = static_cast<std::uint8_t>(lesson.played.count() - lesson.missed.count());
  lesson.missedTotal = static_cast<std::uint8_t>(lesson.missed.count());
  lesson.missedAgainTotal = static_cast<std::uint8_t>(lesson.missedAgain.count());
  lesson.reach = reachOf(lesson, endMarkerItem);
  return lesson;
}

// Both keys are tuples of references into the lesson, for comparing at once; they must not outlive
// it or be kept across a move of it.
auto studentKey(const LessonRecord& lesson) { return std::tie(lesson.classSection, lesson.loginName); }
auto lessonKey(const LessonRecord& lesson) {
  return std::tie(lesson.classSection, lesson.loginName, lesson.date, lesson.time);
}

// Sorts the lessons and keeps one of each: the one in the first folder given,
// then by file name; the others count as its copies.
int keepEachLessonOnce(std::vector<LessonRecord>& lessons) {
  std::sort(lessons.begin(), lessons.end(), [](const LessonRecord& a, const LessonRecord& b) {
    return std::tuple_cat(lessonKey(a), std::tie(a.folder, a.fileName)) <
           std::tuple_cat(lessonKey(b), std::tie(b.folder, b.fileName));
  });
  std::size_t kept = 0;
  // lessons[0] to lessons[kept - 1] are the ones kept so far, and a lesson with the key of the
  // last of them is a copy, since sorting put equals side by side. Keys A, A, B leave A with
  // copies at 2, move B into slot 1 and return 1.
  for (std::size_t i = 0; i < lessons.size(); ++i) {
    if (kept > 0 && lessonKey(lessons[kept - 1]) == lessonKey(lessons[i])) {
      ++lessons[kept - 1].copies;
      continue;
    }
    if (kept != i) lessons[kept] = std::move(lessons[i]);
    ++kept;
  }
  const int dropped = static_cast<int>(lessons.size() - kept);
  lessons.resize(kept);
  return dropped;
}

std::vector<Student> studentsOf(const std::vector<LessonRecord>& lessons) {
  std::vector<Student> students;
  for (std::size_t i = 0; i < lessons.size(); ++i) {
    // Needs lessons sorted by section, name, date and time: a student is a run of neighbours, and
    // the last of the run is what latestLesson returns. The empty test comes first so that
    // lessons[i - 1] is not read at i = 0.
    if (students.empty() || studentKey(lessons[i - 1]) != studentKey(lessons[i])) students.push_back({i, 0});
    ++students.back().lessonCount;
  }
  return students;
}

// Each set's items apart: item 3 of one set is not item 3 of another.
std::vector<ItemRow> itemRows(const ClassReport& report, const Section& section) {
  std::vector<ItemRow> rows;
  std::vector<std::size_t> firstRowOf(report.sets.size(), 0);
  for (std::size_t set = 0; set < report.sets.size(); ++set) {
    // The rows of a set lie together in item order. With sets of 20 and 12 items, the second
    // starts at row 20 and its item 3 is row 22.
    firstRowOf[set] = rows.size();
    for (int item = 1; item < report.sets[set].endMarkerItem(); ++item)
      rows.push_back({static_cast<std::uint32_t>(set), item, 0, 0, 0});
  }
  for (std::size_t s = section.firstStudent; s < section.firstStudent + section.studentCount; ++s) {
    const LessonRecord& lesson = report.latestLesson(report.students[s]);
    const std::size_t first = firstRowOf[lesson.set];
    const auto count = static_cast<std::size_t>(report.sets[lesson.set].itemCount);
    for (std::size_t r = first; r < first + count; ++r) {
      ItemRow& row = rows[r];
      const auto slot = static_cast<std::size_t>(row.item);
      row.played += lesson.played.test(slot);
      row.missed += lesson.missed.test(slot);
      row.missedAgain += lesson.missedAgain.test(slot);
    }
  }
  // Erasing breaks the positions in firstRowOf, so it waits until the counting is done.
  std::erase_if(rows, [](const ItemRow& row) { return row.missed == 0; });
  std::stable_sort(rows.begin(), rows.end(), [](const ItemRow& a, const ItemRow& b) {
    return std::tie(b.missed, b.missedAgain) < std::tie(a.missed, a.missedAgain);
  });
  return rows;
}

std::vector<Section> sectionsOf(const ClassReport& report) {
  std::vector<Section> sections;
  for (std::size_t s = 0; s < report.students.size(); ++s) {
    const std::string& name = report.lessons[report.students[s].firstLesson].classSection;
    if (sections.empty() || sections.back().classSection != name) sections.push_back({name, s, 0, {}});
    ++sections.back().studentCount;
  }
  // itemRows walks the section's students, so it waits until studentCount is final.
  for (Section& section : sections) section.items = itemRows(report, section);
  return sections;
}

void summarise(ClassReport& report) {
  ReportSummary& summary = report.summary;
  summary.students = static_cast<int>(report.students.size());
  summary.lessons = static_cast<int>(report.lessons.size());
  summary.unregistered = static_cast<int>(report.unregistered.size());
  long long total = 0;
  for (const Student& student : report.students) {
    const LessonRecord& latest = report.latestLesson(student);
    switch (latest.reach) {
      case LessonReach::finished: ++summary.finished; break;
      case LessonReach::reviewUnknown: ++summary.reviewUnknown; break;
      case LessonReach::firstPass: ++summary.stoppedEarly; break;
    }
    total += latest.score;
  }
  // With no students averageScore stays without a value rather than dividing by zero.
  if (!report.students.empty())
    summary.averageScore = static_cast<double>(total) / static_cast<double>(report.students.size());
}

// Three numbers of the given widths in digits, with `separator` between them.
std::string fixedDigits(int a, int aWidth, int b, int bWidth, int c, int cWidth, char separator) {
  std::string text(static_cast<std::size_t>(aWidth + bWidth + cWidth + 2), separator);
  // Writes digits from the right, with leading zeros, and drops what does not fit the width. The
  // separators are the characters it leaves alone: 1999, 3 and 7 in widths 4, 2 and 2 give
  // 1999-03-07.
  const auto put = [&](int value, int at, int width) {
    for (int i = at + width - 1; i >= at; --i, value /= 10) text[static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
  };
  put(a, 0, aWidth);
  put(b, aWidth + 1, bWidth);
  put(c, aWidth + bWidth + 2, cWidth);
  return text;
}

}  // namespace

int PlayedSet::possibleScore() const { return itemCount * exercise::firstPassHitPoints; }

std::string ClassReport::sentence(std::uint32_t set, int item) const {
  const PlayedSet& played = sets[set];
  // A result file may tell of items its set has not (an index line written by hand, say).
  if (played.known && item >= 1 && static_cast<std::size_t>(item) < played.sentences.size())
    return played.sentences[static_cast<std::size_t>(item)];
  if (played.known)
    return "(item " + std::to_string(item) + ", which the set \"" + played.title + "\" does not have)";
  return "(item " + std::to_string(item) + " of the set \"" + played.title + "\", which was not given)";
}

std::string ClassReport::filePath(const LessonRecord& lesson) const {
  const std::string& folder = folders[lesson.folder];
  if (folder.empty()) return lesson.fileName;
  return folder.back() == '/' ? folder + lesson.fileName : folder + '/' + lesson.fileName;
}

std::string ClassReport::fileInFolder(const LessonRecord& lesson) const {
  return folderLabel(lesson.folder) + lesson.fileName;
}

std::string ClassReport::fileInFolder(const SkippedFile& file) const {
  return file.folder ? folderLabel(*file.folder) + file.name : file.file;
}

std::string ClassReport::folderLabel(std::uint32_t folder) const {
  return folders.size() > 1 ? std::to_string(folder + 1) + '/' : std::string();
}

ClassReportBuilder::ClassReportBuilder(const frame::QuestionBank& bank, const std::vector<frame::SharedItemSet>& givenSets)
    : givenSets_(givenSets) {
  // This set must be number 0, which setFor returns for a lesson the index does not name. The
  // empty first sentence lets items index from 1: 20 items make 21 entries.
  PlayedSet builtIn{std::string(builtInTitle), {}, endMarkerOf(bank) - 1, true, {std::string()}};
  for (int item = 1; item <= builtIn.itemCount; ++item) builtIn.sentences.push_back(completedSentence(bank[item]));
  report_.sets.push_back(std::move(builtIn));
}

namespace {

// Letters a to z go to capitals so that the name's case does not matter between index and folder;
// tabs keep the three parts apart.
std::string indexKey(std::string_view fileName, std::string_view date, std::string_view time) {
  std::string key;
  for (const char c : fileName) key += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return ((key += '\t') += date) += '\t' + std::string(time);
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t end = line.find(frame::set_index::separator, start);
    fields.push_back(line.substr(start, end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

}  // namespace

// Lines that are not whole (a full disk part-way) or of another form are passed over.
void ClassReportBuilder::addSetIndex(std::string_view bytes) {
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) return;
    const auto fields = fieldsOf(bytes.substr(start, end - start));
    start = end + 1;
    int count = 0;
    if (fields.size() != frame::set_index::fieldCount) continue;
    const std::string_view items = fields[3];
    // The number must fill its field: 12x stops early and is refused. An empty or overflowing
    // field leaves count at 0, which the range test refuses.
    if (std::from_chars(items.data(), items.data() + items.size(), count).ptr != items.data() + items.size() ||
        count < 1 || count > frame::setItemsMost)
      continue;
    // A later line for the same file, date and time replaces the earlier one.
    indexed_[indexKey(fields[0], fields[1], fields[2])] = {std::string(fields[4]), count, std::string(fields[5])};
  }
}

std::uint32_t ClassReportBuilder::setFor(const std::string& fileName, const ResultFile& file) {
  const auto found = indexed_.find(indexKey(fileName, file.dateText, file.timeText));
  if (found == indexed_.end()) return 0;
  const IndexedLesson& indexed = found->second;
  // Takes the next free number before the set is built; it holds because nothing is added to
  // report_.sets until the push_back below. Later lessons with the same hash and item count share
  // the number.
  const auto [known, added] = setNumbers_.try_emplace(indexed.hash + '\t' + std::to_string(indexed.itemCount),
                                                      static_cast<std::uint32_t>(report_.sets.size()));
  if (!added) return known->second;
  PlayedSet played{indexed.title, indexed.hash, indexed.itemCount, false, {}};
  for (const frame::SharedItemSet& given : givenSets_) {
    // Hash and item count must both agree. Without a match the set stays not known, with the
    // index's title and no sentences.
    if (given->hash != indexed.hash || static_cast<int>(given->items.size()) != indexed.itemCount) continue;
    played = {given->title, given->hash, indexed.itemCount, true, {std::string()}};
    for (const frame::Question& item : given->items) played.sentences.push_back(completedSentence(item));
    break;
  }
  report_.sets.push_back(std::move(played));
  return known->second;
}

std::uint32_t ClassReportBuilder::addFolder(std::string shownPath) {
  const auto [at, added] = folderIndex_.try_emplace(shownPath, static_cast<std::uint32_t>(report_.folders.size()));
  if (added) report_.folders.push_back(std::move(shownPath));
  return at->second;
}

void ClassReportBuilder::addFile(std::uint32_t folder, std::string shownName, const ParsedResultFile& parsed) {
  if (!parsed.result) {
    // Stands in for a lesson so that filePath can join folder and name.
    LessonRecord where;
    where.folder = folder;
    where.fileName = shownName;
    report_.skipped.push_back({report_.filePath(where), parsed.problem, false, folder, std::move(shownName)});
    return;
  }
  ++report_.summary.resultFiles;
  // setFor reads shownName, so it runs before the name is moved into the lesson, and it may add
  // the set that endMarkerItem is asked of.
  const std::uint32_t set = setFor(shownName, *parsed.result);
  LessonRecord lesson =
      lessonRecord(folder, std::move(shownName), *parsed.result, set, report_.sets[set].endMarkerItem());
  // Registration is complete only with a section; a name alone was typed before a stop.
  const bool registered = !lesson.loginName.empty() && !lesson.classSection.empty();
  (registered ? report_.lessons : report_.unregistered).push_back(std::move(lesson));
}

void ClassReportBuilder::addUnreadable(std::string shownPath, std::string reason) {
  report_.skipped.push_back({std::move(shownPath), std::move(reason), true, std::nullopt, {}});
}

ClassReport ClassReportBuilder::build() && {
  ClassReport report = std::move(report_);
  // keepEachLessonOnce also leaves the lessons sorted, which studentsOf relies on. The
  // unregistered ones come out by section and name as well, hence their second sort by date and
  // time.
  report.summary.copies = keepEachLessonOnce(report.lessons) + keepEachLessonOnce(report.unregistered);
  std::stable_sort(report.unregistered.begin(), report.unregistered.end(),
                   [](const LessonRecord& a, const LessonRecord& b) {
                     return std::tie(a.date, a.time) < std::tie(b.date, b.time);
                   });
  report.students = studentsOf(report.lessons);
  report.sections = sectionsOf(report);
  std::stable_sort(report.skipped.begin(), report.skipped.end(),
                   [](const SkippedFile& a, const SkippedFile& b) { return a.file < b.file; });
  summarise(report);
  return report;
}

// The pointers go into report.students and hold while that vector is neither changed nor gone.
std::vector<const Student*> studentsInOrder(const ClassReport& report, const Section& section, StudentOrder order) {
  std::vector<const Student*> students;
  for (std::size_t s = section.firstStudent; s < section.firstStudent + section.studentCount; ++s)
    students.push_back(&report.students[s]);
  if (order == StudentOrder::byNeed) {
    std::stable_sort(students.begin(), students.end(), [&](const Student* a, const Student* b) {
      const LessonRecord& x = report.latestLesson(*a);
      const LessonRecord& y = report.latestLesson(*b);
      // The minus sign puts the most missed again first: 3 missed again with score 80 comes before
      // 1 with score 40. Ties stay in name order.
      return std::make_tuple(-x.missedAgainCount(), x.score) < std::make_tuple(-y.missedAgainCount(), y.score);
    });
  }
  return students;
}

// 19990315 splits into 1999, 3 and 15 by / 10000, / 100 % 100 and % 100.
std::string isoDateText(int date) { return fixedDigits(date / 10000, 4, date / 100 % 100, 2, date % 100, 2, '-'); }
std::string fileDateText(int date) { return fixedDigits(date / 100 % 100, 2, date % 100, 2, date / 10000, 4, '-'); }
std::string timeText(int time) { return fixedDigits(time / 10000, 2, time / 100 % 100, 2, time % 100, 2, ':'); }

}  // namespace report
