#include "finish/score_file.h"

#include "console/failures.h"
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
constexpr int choosingPosition = 0;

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

}  // namespace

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
  // Held until the file is in place, so that no other lesson takes the same free name meanwhile.
  const frame::HeldFolder folder = lesson.drives.hold(scoresFolder);
  const std::string fileName = chooseFileName(folder, lesson.state);
  const std::string date = lesson.console.dateText();
  const std::string time = lesson.console.timeText();
  const auto pieces = scoreFileFields(lesson.state, date, time, fileName);
  console::HostFile file = folder.create(fileName);
  for (const std::string& piece : pieces) file.write(piece);
  file.close();
  if (lesson.state.itemSet)
    folder.append(frame::set_index::fileName, frame::set_index::lineOf(fileName, date, time, *lesson.state.itemSet));
  return file.path();
}

}  // namespace finish
