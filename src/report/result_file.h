#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "frame/question_bank.h"
#include "frame/result_format.h"
#include "frame/slots.h"

namespace report {

inline constexpr int resultFileLines = frame::result::lineCount;
// A lesson's result file is a few kilobytes; anything far larger is not one
// and is never read in whole.
inline constexpr std::size_t maxResultFileBytes = 64 * 1024;

enum class ItemNote { notPlayed, rightFirstTime, missed, missedAgain };

// One lesson as its result file records it. Texts are the file's bytes
// (code page 437), as the lesson held them.
struct ResultFile {
  std::string loginName;
  std::string classSection;
  std::string dateText;  // "MM-DD-YYYY"
  std::string timeText;  // "HH:MM:SS"
  int stoppedAt = 0;
  int score = 0;
  frame::Slots<ItemNote, frame::itemSlots> notes;
};

struct ParsedResultFile {
  std::optional<ResultFile> result;
  std::string problem;  // why the bytes are no complete result file; empty with a result
};

// Reads the bytes of one result file, lines ended by CR LF or LF.
ParsedResultFile parseResultFile(std::string_view bytes);

}  // namespace report
