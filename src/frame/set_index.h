#pragma once

#include <string>
#include <string_view>

#include "frame/item_set.h"

// The index of sets beside the result files: a lesson that played a set of its
// own adds one line when it writes its result file, so that the class report
// can tell which items a result file's notes are about (the result file itself
// is the same for every set). UTF-8, one line a lesson, fields between tabs:
//
//   <result file name> TAB <date MM-DD-YYYY> TAB <time HH:MM:SS> TAB <items> TAB <hash> TAB <title> LF
//
// The date and the time are those of the result file's first line.
namespace frame::set_index {

inline constexpr std::string_view fileName = "ITEMSETS.IDX";
inline constexpr char separator = '\t';
inline constexpr int fieldCount = 6;

inline std::string lineOf(std::string_view resultFile, std::string_view date, std::string_view time,
                          const ItemSet& set) {
  std::string line;
  for (const std::string_view field : {resultFile, date, time}) (line += field) += separator;
  line += std::to_string(set.items.size());
  ((line += separator) += set.hash) += separator;
  return (line += set.title) += '\n';
}

}  // namespace frame::set_index
