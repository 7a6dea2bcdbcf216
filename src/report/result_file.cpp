#include "report/result_file.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "console/number_text.h"
#include "frame/result_format.h"

namespace report {

namespace {

using frame::result::againGap;
using frame::result::againNote;
using frame::result::datePattern;
using frame::result::extension;
using frame::result::nextZone;
using frame::result::overallPrefix;
using frame::result::scorePrefix;
using frame::result::scoresFolder;
using frame::result::stoppedPrefix;
using frame::result::timePattern;
using frame::result::zoneWidth;
constexpr std::size_t shortestPath = scoresFolder.size() + extension.size();
constexpr std::size_t longestPath = shortestPath + frame::result::longestName;
constexpr std::size_t longestNumber = 10;
constexpr std::string_view dosEndOfFile = "\x1a";

constexpr std::string_view notResultFile = "not a result file: ";
std::string outsideScoresFolder() { return "line 1 does not start with the scores folder " + std::string(scoresFolder); }

bool allBlank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// '9' in the pattern stands for any digit; everything else must match itself.
bool matches(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
  }
  return true;
}

// A number as the lesson turns it into text: sign place, digits, nothing else.
std::optional<int> numberValue(std::string_view text) {
  if (text.size() < 2 || text.size() > longestNumber) return std::nullopt;
  int magnitude = 0;
  const auto digits = text.substr(1);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  const int value = text.front() == '-' ? -magnitude : magnitude;
  if (console::numberToText(value) != text) return std::nullopt;
  return value;
}

struct SplitLines {
  std::vector<std::string_view> complete;
  std::string_view rest;  // bytes after the last line end
};

// Keeps at most one line more than a result file has, whatever the bytes hold.
SplitLines splitLines(std::string_view bytes) {
  SplitLines lines;
  lines.complete.reserve(resultFileLines + 1);
  while (lines.complete.size() <= static_cast<std::size_t>(resultFileLines)) {
    const auto end = bytes.find('\n');
    if (end == std::string_view::npos) break;
    std::string_view line = bytes.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.complete.push_back(line);
    bytes.remove_prefix(end + 1);
  }
  lines.rest = bytes;
  return lines;
}

// "OVERALL SCORES FOR name: score", once per player the lesson wrote; gives the names.
std::optional<std::vector<std::string_view>> overallScoreNames(std::string_view text) {
  std::vector<std::string_view> names;
  while (!text.empty()) {
    if (!text.starts_with(overallPrefix)) return std::nullopt;
    text.remove_prefix(overallPrefix.size());
    const auto next = text.find(overallPrefix);
    const auto entry = text.substr(0, next);
    const auto colon = entry.rfind(": ");
    if (colon == std::string_view::npos || !numberValue(entry.substr(colon + 2))) return std::nullopt;
    names.push_back(entry.substr(0, colon));
    text.remove_prefix(entry.size());
  }
  return names;
}

// The names field holds login name and section of each player with nothing
// between; the next player's name, or the zone fill, ends the first section.
// `zone` is the names field with its fill, a whole number of zones long.
std::optional<std::string_view> firstSection(std::string_view zone, const std::vector<std::string_view>& names) {
  const std::string_view name = names.front();
  if (!zone.starts_with(name)) return std::nullopt;
  const std::string_view after = zone.substr(name.size());
  const std::size_t lastCharacter = after.find_last_not_of(' ');
  std::size_t length = lastCharacter == std::string_view::npos ? 0 : lastCharacter + 1;
  if (names.size() > 1 && !names[1].empty()) {
    length = std::min(length, after.find(names[1]));
  } else {
    // The fill is at most one zone: blanks before it belong to the section.
    const std::size_t shortestField = zone.size() - zoneWidth;
    if (shortestField > name.size()) length = std::max(length, shortestField - name.size());
  }
  if (name.size() + length >= zone.size()) return std::nullopt;
  return after.substr(0, length);
}

std::string readLineOne(std::string_view line, ResultFile& file) {
  if (!line.starts_with(scoresFolder)) return outsideScoresFolder();

  // The path's name part may hold blanks, so each length the path can have is tried.
  std::size_t dateColumn = 0;
  for (std::size_t pathLength = shortestPath; pathLength <= longestPath && pathLength <= line.size(); ++pathLength) {
    if (line.substr(pathLength - extension.size(), extension.size()) != extension) continue;
    const std::size_t column = nextZone(pathLength);
    if (column + datePattern.size() > line.size()) continue;
    if (allBlank(line.substr(pathLength, column - pathLength)) &&
        matches(line.substr(column, datePattern.size()), datePattern)) {
      dateColumn = column;
      break;
    }
  }
  if (dateColumn == 0) return "line 1 has no date where the zone fill after the path puts it";

  const std::size_t dateEnd = dateColumn + datePattern.size();
  const std::size_t timeColumn = nextZone(dateEnd);
  const std::size_t timeEnd = timeColumn + timePattern.size();
  const std::size_t namesColumn = nextZone(timeEnd);
  if (line.size() < namesColumn || !allBlank(line.substr(dateEnd, timeColumn - dateEnd)) ||
      !matches(line.substr(timeColumn, timePattern.size()), timePattern) ||
      !allBlank(line.substr(timeEnd, namesColumn - timeEnd)))
    return "line 1 has no time where the zone fill after the date puts it";
  file.dateText = line.substr(dateColumn, datePattern.size());
  file.timeText = line.substr(timeColumn, timePattern.size());

  const std::string_view rest = line.substr(namesColumn);
  // No player registered: an empty names field and its full zone of fill.
  if (rest == std::string(zoneWidth, ' ')) return {};

  constexpr std::string_view badNames = "line 1 has no names and scores where the zone fill after the time puts them";
  for (std::size_t scoresColumn = namesColumn + zoneWidth; scoresColumn < line.size(); scoresColumn += zoneWidth) {
    if (line.substr(scoresColumn, overallPrefix.size()) != overallPrefix) continue;
    // A typed section may itself hold the scores' opening words: then a later zone has the scores.
    const auto names = overallScoreNames(line.substr(scoresColumn));
    if (!names || names->empty()) continue;
    const auto section = firstSection(line.substr(namesColumn, scoresColumn - namesColumn), *names);
    if (!section) continue;
    file.loginName = names->front();
    file.classSection = *section;
    return {};
  }
  return std::string(badNames);
}

std::string readLineTwo(std::string_view line, ResultFile& file) {
  const auto number = line.starts_with(stoppedPrefix) && line.ends_with(' ')
                          ? numberValue(line.substr(stoppedPrefix.size(), line.size() - stoppedPrefix.size() - 1))
                          : std::nullopt;
  if (!number) return "line 2 is not \"" + std::string(stoppedPrefix) + "\" and an item number";
  file.stoppedAt = *number;
  return {};
}

std::string readLineThree(std::string_view line, ResultFile& file) {
  const auto number = line.starts_with(scorePrefix) && line.size() > zoneWidth && line.ends_with(' ') &&
                              allBlank(line.substr(scorePrefix.size(), zoneWidth - scorePrefix.size()))
                          ? numberValue(line.substr(zoneWidth, line.size() - zoneWidth - 1))
                          : std::nullopt;
  if (!number) return "line 3 is not \"" + std::string(scorePrefix) + "\", its zone fill and a score";
  file.score = *number;
  return {};
}

// Takes `prefix` off the front of `text` if it is there.
bool take(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

// A note reads "<n>. -", "<n>. WRONG" or "<n>. WRONG    <n>. WRONG AGAIN!".
std::optional<ItemNote> itemNote(std::string_view line, int item) {
  if (line.empty()) return ItemNote::notPlayed;
  char digits[longestNumber] = {' '};
  const auto end = std::to_chars(digits + 1, digits + sizeof digits, item).ptr;
  const std::string_view number(digits, static_cast<std::size_t>(end - digits));
  if (!take(line, number)) return std::nullopt;
  if (line == frame::result::hitNote) return ItemNote::rightFirstTime;
  if (!take(line, frame::result::missNote)) return std::nullopt;
  if (line.empty()) return ItemNote::missed;
  if (take(line, againGap) && take(line, number) && line == againNote) return ItemNote::missedAgain;
  return std::nullopt;
}

std::string readLine(std::string_view line, int number, ResultFile& file) {
  if (number == 1) return readLineOne(line, file);
  if (number == 2) return readLineTwo(line, file);
  if (number == 3) return readLineThree(line, file);
  const int item = number - 3;
  const auto note = itemNote(line, item);
  if (!note) return "line " + std::to_string(number) + " is not a note on item " + std::to_string(item);
  file.notes[item] = *note;
  return {};
}

ParsedResultFile problem(std::string text) { return {std::nullopt, std::move(text)}; }

}  // namespace

ParsedResultFile parseResultFile(std::string_view bytes) {
  if (bytes.empty()) return problem("empty file");
  if (bytes.size() > maxResultFileBytes)
    return problem("too large for a result file (" + std::to_string(bytes.size()) + " bytes)");
  if (bytes.find('\0') != std::string_view::npos) return problem("binary data, not a result file");

  SplitLines lines = splitLines(bytes);
  const bool allLines = lines.complete.size() == static_cast<std::size_t>(resultFileLines);
  // A DOS copy may mark the end of the text with one end-of-file byte.
  if (allLines && lines.rest == dosEndOfFile) lines.rest = {};
  if (lines.complete.size() > static_cast<std::size_t>(resultFileLines) || (allLines && !lines.rest.empty()))
    return problem(std::string(notResultFile) + "more than " + std::to_string(resultFileLines) + " lines");

  ResultFile file;
  int number = 0;
  for (const std::string_view line : lines.complete) {
    if (auto trouble = readLine(line, ++number, file); !trouble.empty())
      return problem(std::string(notResultFile) + trouble);
  }
  if (number == resultFileLines) return {std::move(file), {}};

  // A lesson that failed part-way: what was written is sound, the rest is missing.
  if (number == 0 && !lines.rest.starts_with(scoresFolder) && !scoresFolder.starts_with(lines.rest))
    return problem(std::string(notResultFile) + outsideScoresFolder());
  return problem("truncated: the file ends " +
                 (lines.rest.empty() ? "after line " + std::to_string(number)
                                     : "in line " + std::to_string(number + 1)) +
                 " of " + std::to_string(resultFileLines));
}

}  // namespace report
