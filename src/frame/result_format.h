#pragma once

#include <cstddef>
#include <string_view>

#include "frame/question_bank.h"

// The lesson's result file, as the lesson writes it (finish/score_file.cpp,
// with the item notes of exercise/) and the class report reads it
// (report/result_file.cpp, report/result_folders.cpp), lines ended by CR LF:
//
//   M:\USER_PRG\SCORES\<file name>  <date>  <time>  <names and sections>  OVERALL SCORES FOR <name>: <score>...
//   STOPPED AT #<item>
//   SCORE=  <score of the first player>
//   <item>. -  |  <item>. WRONG  |  <item>. WRONG    <item>. WRONG AGAIN!   (one line an item)
//
// The fields of lines 1 and 3 after the first each start a zone of 14
// columns; numbers are written as number-to-text gives them (a blank or "-",
// then digits).
namespace frame::result {

inline constexpr std::string_view programFolder = "USER_PRG";
inline constexpr std::string_view scoresFolderName = "SCORES";
// The folder the lesson writes its result files to, as line 1 names it.
inline constexpr std::string_view scoresFolder = "M:\\USER_PRG\\SCORES\\";
static_assert(scoresFolder.substr(3, programFolder.size()) == programFolder &&
              scoresFolder.substr(4 + programFolder.size(), scoresFolderName.size()) == scoresFolderName);

inline constexpr std::string_view extension = ".GN1";
// A file's name before the extension: the section's last letter and up to six
// characters of the first player's login name.
inline constexpr std::size_t nameCharacters = 6;
inline constexpr std::size_t longestName = 1 + nameCharacters;

// Three lines, then one for each item slot.
inline constexpr int lineCount = 3 + itemSlots;
inline constexpr std::string_view lineEnd = "\r\n";
inline constexpr std::size_t zoneWidth = 14;
// Where the zone after `column` starts: the fill before a field is 1 to 14 blanks.
constexpr std::size_t nextZone(std::size_t column) { return column + zoneWidth - column % zoneWidth; }
// '9' stands for any digit.
inline constexpr std::string_view datePattern = "99-99-9999";
inline constexpr std::string_view timePattern = "99:99:99";
inline constexpr std::string_view overallPrefix = "OVERALL SCORES FOR ";

inline constexpr std::string_view stoppedPrefix = "STOPPED AT #";
inline constexpr std::string_view scorePrefix = "SCORE=";

// The item's note after its number: right the first time, or missed; a miss
// missed again in the review gets the gap, the number again and againNote.
inline constexpr std::string_view hitNote = ". -";
inline constexpr std::string_view missNote = ". WRONG";
inline constexpr std::string_view againGap = "    ";
inline constexpr std::string_view againNote = ". WRONG AGAIN!";

}  // namespace frame::result
