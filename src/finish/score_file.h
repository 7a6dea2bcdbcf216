#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/lesson.h"
#include "frame/lesson_state.h"

namespace finish {

// The DOS path the student's result file is named by: folder, section letter,
// the first six characters of the login name, ".GN1".
std::string scorePath(const frame::LessonState& state);

// The result file as the pieces it is written in, in order: each field and its
// zone fill, each line end. Written one piece at a time, so that a failure
// part-way is reported at the line it reached. Line 1 names the file
// `fileName` of the scores folder, by default the one scorePath() names.
std::vector<std::string> scoreFileFields(const frame::LessonState& state, std::string_view dateText,
                                         std::string_view timeText);
std::vector<std::string> scoreFileFields(const frame::LessonState& state, std::string_view dateText,
                                         std::string_view timeText, std::string_view fileName);

// Writes the result file on drive M:, replacing the student's older one whole
// and never another student's: the student's own file wherever it stands, at
// scorePath()'s name or a numbered one (AKAVLO~1.GN1 ...), else the first of
// these names that is free. A failure ends the run (console::FatalFailure) and
// leaves the older file as it was. Returns the host path of the file written.
// While the scores folder cannot be found, the result waits whole in the
// drives' folder for waiting results, if they have one: the run then goes on
// (the path returned is the waiting one) or ends with the failure, whose
// detail says where the result waits.
std::filesystem::path writeScoreFile(frame::Lesson& lesson);

// What became of one waiting result.
struct WaitingResult {
  std::filesystem::path kept;
  // Where it was put in place.
  std::optional<std::filesystem::path> written;
  // The student's file in the scores folder is as new or newer: it is left as
  // it is, and the waiting one set aside beside it as NAME.older.
  bool older = false;
  // Why it still waits, or why it is not read at all.
  std::string failure;
};

// Puts each result waiting in `folder` in place in the scores folder, the
// oldest first, as the lesson would have: under the folder's lock, at the
// student's own file or the next free name, never over a newer result of the
// same student. Nothing when the scores folder still cannot be reached.
std::vector<WaitingResult> writeWaitingResults(const frame::DosDrives& drives, const std::filesystem::path& folder);
std::size_t resultsWaiting(const std::filesystem::path& folder);
// What became of it, in words for a log.
std::string waitingResultText(const WaitingResult& result);

}  // namespace finish
