#include "finish/score_file.h"

#include <algorithm>
#include <system_error>

#include "console/failures.h"
#include "console/host/file_calls.h"
#include "console/host/guarded_file.h"
#include "console/number_text.h"
#include "frame/result_format.h"
#include "frame/set_index.h"

namespace finish {

namespace {

using frame::result::datePattern;
using frame::result::extension;
using frame::result::lineEnd;
using frame::result::longestName;
using frame::result::nameCharacters;
using frame::result::nextZone;
using frame::result::overallPrefix;
using frame::result::scoresFolder;
using frame::result::timePattern;
// "~99999" still leaves the section letter.
constexpr int lastNumber = 99999;
// Line 1 of a result file is far shorter: two login names of 8 and a section.
constexpr std::size_t lineOneBytes = 1024;
constexpr int accessDenied = 75;
constexpr int folderNotFound = 76;
constexpr int choosingPosition = 0;
// A waiting result is a whole result file: far less than this.
constexpr std::size_t waitingFileBytes = 64 * 1024;
// Its name: the extension after a random tail, so that several of one student wait side by side.
constexpr std::string_view waitingPrefix = "result-";
constexpr std::string_view olderMark = ".older";
constexpr std::string_view setMark = ".set";

// Collects the pieces of the file and the length of the line being written.
class FieldWriter {
 public:
  void field(std::string text) {
    column_ += text.size();
    pieces_.push_back(std::move(text));
  }
  void zoneFill() { field(std::string(nextZone(column_) - column_, ' ')); }
  void endLine() {
    pieces_.emplace_back(lineEnd);
    column_ = 0;
  }
  std::vector<std::string> pieces() && { return std::move(pieces_); }

 private:
  std::vector<std::string> pieces_;
  std::size_t column_ = 0;
};

// The section letter and the first six characters of the login name.
std::string ruleStem(const frame::LessonState& state) {
  const frame::Player& first = state.players[1];
  std::string name;
  if (!first.classSection.empty()) name += first.classSection.back();
  name += first.loginName.substr(0, nameCharacters);
  return name;
}

std::string scoreFileName(const frame::LessonState& state) { return ruleStem(state) + std::string(extension); }

// Reads line 1 from the left, one field at a time.
class LineReader {
 public:
  explicit LineReader(std::string_view line, std::size_t column = 0) : line_(line), column_(column) {}

  bool text(std::string_view expected) {
    if (line_.substr(column_, expected.size()) != expected) return false;
    column_ += expected.size();
    return true;
  }
  // '9' in the pattern stands for any digit.
  bool pattern(std::string_view expected) {
    if (line_.size() - column_ < expected.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const char c = line_[column_ + i];
      if (expected[i] == '9' ? c < '0' || c > '9' : c != expected[i]) return false;
    }
    column_ += expected.size();
    return true;
  }
  bool zoneFill() {
    const std::size_t zone = nextZone(column_);
    if (zone > line_.size() || line_.substr(column_, zone - column_).find_first_not_of(' ') != std::string_view::npos)
      return false;
    column_ = zone;
    return true;
  }
  // A number as number-to-text gives it: a blank or "-", then digits.
  bool number() {
    if (column_ >= line_.size() || (line_[column_] != ' ' && line_[column_] != '-')) return false;
    std::size_t end = column_ + 1;
    while (end < line_.size() && line_[end] >= '0' && line_[end] <= '9') ++end;
    if (end == column_ + 1) return false;
    column_ = end;
    return true;
  }
  bool atEnd() const { return column_ == line_.size(); }

 private:
  std::string_view line_;
  std::size_t column_;
};

// Everything after the path: date, time, names and overall scores, each in its zone.
bool restNamesThePlayers(LineReader line, const frame::LessonState& state) {
  std::string names;
  for (int p = 1; p <= state.playerCount; ++p) names += state.players[p].loginName + state.players[p].classSection;
  if (!line.zoneFill() || !line.pattern(datePattern) || !line.zoneFill() || !line.pattern(timePattern) ||
      !line.zoneFill() || !line.text(names) || !line.zoneFill())
    return false;
  for (int p = 1; p <= state.playerCount; ++p) {
    if (!line.text(overallPrefix) || !line.text(state.players[p].loginName) || !line.text(": ") || !line.number())
      return false;
  }
  return line.atEnd();
}

std::string_view firstLine(std::string_view bytes) {
  const std::size_t end = bytes.find('\n');
  if (end == std::string_view::npos) return {};
  std::string_view line = bytes.substr(0, end);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Whether the first line of a result file is one this lesson's players would
// write: the scores folder and a file name, the date and the time each in its
// zone, then the same login names and sections and their overall scores.
bool namesTheSamePlayers(std::string_view lineOne, const frame::LessonState& state) {
  if (!lineOne.starts_with(scoresFolder)) return false;
  // The name in the path may hold anything, ".GN1" too: each place it can end is tried.
  const std::size_t shortest = scoresFolder.size() + extension.size();
  for (std::size_t end = shortest; end <= shortest + longestName && end <= lineOne.size(); ++end) {
    if (lineOne.substr(end - extension.size(), extension.size()) == extension &&
        restNamesThePlayers(LineReader(lineOne, end), state))
      return true;
  }
  return false;
}

bool isOwnFile(const frame::HeldFolder& folder, const std::string& fileName, const frame::LessonState& state) {
  const auto standing = folder.lookAt(fileName, lineOneBytes);
  return standing.kind == console::HostEntry::Kind::regularFile &&
         namesTheSamePlayers(firstLine(standing.start), state);
}

// A numbered name keeps to the length of the longest plain one.
std::string numberedFileName(const std::string& stem, int number) {
  return frame::numberedName(stem, number, longestName) + std::string(extension);
}

// The name in the scores folder that this lesson's file goes to: the
// student's own file, at the plain name or at one of its numbered names;
// else the plain name while nothing stands there; else the first free
// numbered name. Whatever else stands at a name (another's file, a link, a
// FIFO, a folder) is left alone; the student's own file made read-only is
// the writer's to refuse.
std::string chooseFileName(const frame::HeldFolder& folder, const frame::LessonState& state) {
  const std::string stem = ruleStem(state);
  const std::string plainName = scoreFileName(state);
  const std::vector<int> taken = folder.numbersTaken(stem, extension, longestName);
  if (isOwnFile(folder, plainName, state)) return plainName;
  for (const int number : taken) {
    if (isOwnFile(folder, numberedFileName(stem, number), state)) return numberedFileName(stem, number);
  }
  if (folder.lookAt(plainName, 0).kind == console::HostEntry::Kind::missing) return plainName;
  int free = 1;
  for (const int number : taken) {
    if (number != free) break;
    ++free;
  }
  if (free > lastNumber)
    throw console::FatalFailure{accessDenied, choosingPosition, "every name for " + plainName + " is taken"};
  return numberedFileName(stem, free);
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string bytes;
  for (const std::string& piece : pieces) bytes += piece;
  return bytes;
}

std::filesystem::path writeInPlace(frame::Lesson& lesson, std::string_view dateText, std::string_view timeText) {
  // Held until the file is in place, so that no other lesson takes the same free name meanwhile.
  const frame::HeldFolder folder = lesson.drives.hold(scoresFolder);
  const std::string fileName = chooseFileName(folder, lesson.state);
  const auto pieces = scoreFileFields(lesson.state, dateText, timeText, fileName);
  console::HostFile file = folder.create(fileName);
  for (const std::string& piece : pieces) file.write(piece);
  file.close();
  if (lesson.state.itemSet)
    folder.append(frame::set_index::fileName, frame::set_index::lineOf(fileName, dateText, timeText, *lesson.state.itemSet));
  return file.path();
}

// Beside a waiting result of a set of items: its line of the index of sets, without the file's name.
std::filesystem::path indexLineOf(const std::filesystem::path& kept) { return kept.string() + std::string(setMark); }

// The result kept whole in the folder where it waits, for this account alone; nothing when it cannot be.
std::optional<std::filesystem::path> keepWaiting(const frame::ResultWaiting& waiting, const std::string& bytes,
                                                 const std::string& indexLine) {
  std::error_code error;
  std::filesystem::create_directories(waiting.folder, error);
  std::filesystem::permissions(waiting.folder, std::filesystem::perms::owner_all, error);
  if (error) return std::nullopt;
  const std::filesystem::path kept =
      waiting.folder / (std::string(waitingPrefix) + console::randomHex(8) + std::string(extension));
  // The index line first: the result waits only once both are there.
  if (!indexLine.empty() &&
      !console::writeWholeFile(indexLineOf(kept), [&](std::ostream& out) { out << indexLine; }).empty())
    return std::nullopt;
  if (!console::writeWholeFile(kept, [&](std::ostream& out) { out << bytes; }).empty()) return std::nullopt;
  return kept;
}

// What line 1 of a result file says of its lesson: the player, and when it was written.
struct LineOne {
  frame::Player player;
  bool registered = false;
  // "YYYYMMDDHHMMSS", which orders as the lessons do.
  std::string when;
  // Where the date starts: what follows the file's path, the same whatever the path.
  std::size_t dateColumn = 0;
};

std::optional<LineOne> readLineOne(std::string_view line) {
  if (!line.starts_with(scoresFolder)) return std::nullopt;
  for (std::size_t column = nextZone(scoresFolder.size()); column <= scoresFolder.size() + longestName + 2 * 14;
       column = nextZone(column)) {
    const std::string_view path = line.substr(0, std::min(column, line.size()));
    if (path.find_last_not_of(' ') == std::string_view::npos ||
        !path.substr(0, path.find_last_not_of(' ') + 1).ends_with(extension))
      continue;
    LineReader reader(line, column);
    if (!reader.pattern(datePattern)) continue;
    const std::size_t timeColumn = nextZone(column + datePattern.size());
    if (!LineReader(line, timeColumn).pattern(timePattern)) return std::nullopt;
    LineOne read;
    read.dateColumn = column;
    const std::string_view date = line.substr(column, datePattern.size());
    read.when = std::string(date.substr(6, 4)) + std::string(date.substr(0, 2)) + std::string(date.substr(3, 2)) +
                std::string(line.substr(timeColumn, 2)) + std::string(line.substr(timeColumn + 3, 2)) +
                std::string(line.substr(timeColumn + 6, 2));
    const std::size_t namesColumn = nextZone(timeColumn + timePattern.size());
    std::string_view names = namesColumn < line.size() ? line.substr(namesColumn) : std::string_view();
    names = names.substr(0, names.find(overallPrefix));
    names = names.substr(0, names.find_last_not_of(' ') + 1);
    // The login name, then a section of three letters.
    constexpr std::size_t sectionLength = 3;
    if (names.size() > sectionLength) {
      read.player.loginName = std::string(names.substr(0, names.size() - sectionLength));
      read.player.classSection = std::string(names.substr(names.size() - sectionLength));
      read.registered = true;
    }
    return read;
  }
  return std::nullopt;
}

// One waiting result, as read back.
struct Waiting {
  std::filesystem::path kept;
  std::string bytes;
  LineOne line;
};

std::vector<Waiting> waitingIn(const std::filesystem::path& folder, std::vector<WaitingResult>& unreadable) {
  std::vector<Waiting> waiting;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (!name.starts_with(waitingPrefix) || !name.ends_with(extension)) continue;
    const console::GuardedRead read = console::readGuarded(entry->path(), {waitingFileBytes, true});
    const auto line = read.standing == console::GuardedRead::Standing::read ? readLineOne(firstLine(read.bytes))
                                                                            : std::nullopt;
    if (!line) {
      unreadable.push_back({entry->path(), {}, false, "it is not a whole result file"});
      continue;
    }
    waiting.push_back({entry->path(), read.bytes, *line});
  }
  std::sort(waiting.begin(), waiting.end(), [](const Waiting& a, const Waiting& b) { return a.line.when < b.line.when; });
  return waiting;
}

// The result put in place under `fileName`: its line 1 names that file, the rest as it was kept.
std::filesystem::path writeWaiting(const frame::HeldFolder& folder, const std::string& fileName, const Waiting& waiting) {
  std::string lineOne = std::string(scoresFolder) + fileName;
  lineOne.append(nextZone(lineOne.size()) - lineOne.size(), ' ');
  const std::string_view kept = waiting.bytes;
  const std::size_t lineEnds = kept.find(lineEnd);
  lineOne += std::string(kept.substr(waiting.line.dateColumn, lineEnds - waiting.line.dateColumn));
  console::HostFile file = folder.create(fileName);
  file.write(lineOne);
  file.write(kept.substr(lineEnds));
  file.close();
  const console::GuardedRead index = console::readGuarded(indexLineOf(waiting.kept), {waitingFileBytes, true});
  if (index.standing == console::GuardedRead::Standing::read) folder.append(frame::set_index::fileName, fileName + index.bytes);
  return file.path();
}

}  // namespace

std::vector<WaitingResult> writeWaitingResults(const frame::DosDrives& drives, const std::filesystem::path& folder) {
  std::vector<WaitingResult> results;
  const std::vector<Waiting> waiting = waitingIn(folder, results);
  if (waiting.empty()) return results;
  try {
    const frame::HeldFolder held = drives.hold(scoresFolder);
    for (const Waiting& result : waiting) {
      frame::LessonState state;
      state.playerCount = result.line.registered ? 1 : 0;
      state.players[1] = result.line.player;
      WaitingResult done{result.kept, {}, false, {}};
      try {
        const std::string fileName = chooseFileName(held, state);
        // The student's own file stands there: only an older one is replaced.
        const auto standing = held.lookAt(fileName, lineOneBytes);
        const auto own = standing.kind == console::HostEntry::Kind::regularFile ? readLineOne(firstLine(standing.start))
                                                                                : std::nullopt;
        if (own && own->when >= result.line.when) {
          done.older = true;
          const std::string older = result.kept.string() + std::string(olderMark);
          console::renameFile(result.kept, older);
          console::renameFile(indexLineOf(result.kept), older + std::string(setMark));
        } else {
          done.written = writeWaiting(held, fileName, result);
          console::removeFile(result.kept);
          console::removeFile(indexLineOf(result.kept));
        }
      } catch (const console::FatalFailure& failure) {
        done.failure = console::failureMeaning(failure.number) + (failure.detail.empty() ? "" : ": " + failure.detail);
        if (failure.number == folderNotFound) return results;
      }
      results.push_back(std::move(done));
    }
  } catch (const console::FatalFailure&) {
    // The scores folder still cannot be reached: everything waits.
  }
  return results;
}

std::string waitingResultText(const WaitingResult& result) {
  const std::string kept = result.kept.string();
  if (result.written) return "the result that waited in " + kept + " was written to " + result.written->string();
  if (result.older)
    return "the result that waited in " + kept + " is older than the student's file in the scores folder, which stays; " +
           "it is kept as " + kept + std::string(olderMark);
  return "the result waiting in " + kept + " cannot be written yet: " + result.failure;
}

std::size_t resultsWaiting(const std::filesystem::path& folder) {
  std::size_t count = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.starts_with(waitingPrefix) && name.ends_with(extension)) ++count;
  }
  return count;
}

std::string scorePath(const frame::LessonState& state) {
  return std::string(scoresFolder) + scoreFileName(state);
}

std::vector<std::string> scoreFileFields(const frame::LessonState& state, std::string_view dateText,
                                         std::string_view timeText) {
  return scoreFileFields(state, dateText, timeText, scoreFileName(state));
}

std::vector<std::string> scoreFileFields(const frame::LessonState& state, std::string_view dateText,
                                         std::string_view timeText, std::string_view fileName) {
  std::string scoreNames;
  std::string overallScores;
  for (int p = 1; p <= state.playerCount; ++p) {
    const frame::Player& player = state.players[p];
    scoreNames += player.loginName + player.classSection;
    overallScores += std::string(overallPrefix) + player.loginName + ": " + console::numberToText(player.score);
  }

  FieldWriter file;
  file.field(std::string(scoresFolder) + std::string(fileName));
  file.zoneFill();
  file.field(std::string(dateText));
  file.zoneFill();
  file.field(std::string(timeText));
  file.zoneFill();
  file.field(scoreNames);
  file.zoneFill();
  file.field(overallScores);
  file.endLine();

  file.field(std::string(frame::result::stoppedPrefix) + console::numberText(state.stoppedAt));
  file.endLine();

  file.field(std::string(frame::result::scorePrefix));
  file.zoneFill();
  file.field(console::numberText(state.players[1].score));
  file.endLine();

  for (const std::string& note : state.reviewNote) {
    file.field(note);
    file.endLine();
  }
  return std::move(file).pieces();
}

std::filesystem::path writeScoreFile(frame::Lesson& lesson) {
  const std::string dateText = lesson.console.dateText();
  const std::string timeText = lesson.console.timeText();
  try {
    return writeInPlace(lesson, dateText, timeText);
  } catch (const console::FatalFailure& failure) {
    const auto& waiting = lesson.drives.resultWaiting();
    if (failure.number != folderNotFound || !waiting) throw;
    const std::string indexLine =
        lesson.state.itemSet ? frame::set_index::lineOf("", dateText, timeText, *lesson.state.itemSet) : std::string();
    const auto kept = keepWaiting(*waiting, joined(scoreFileFields(lesson.state, dateText, timeText)), indexLine);
    if (!kept) throw;
    if (waiting->runGoesOn) return *kept;
    throw console::FatalFailure{failure.number, failure.position,
                                failure.detail + "; the result is kept in " + kept->string() +
                                    " and the next run of velmora on this account writes it there"};
  }
}

}  // namespace finish
