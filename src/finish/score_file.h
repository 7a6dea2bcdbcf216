#pragma once

#include <filesystem>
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

// Whether the first line of a result file (`lineOne`, without its line end) is
// one this lesson's players would write: the scores folder and a file name,
// the date and the time each in its zone, then the same login names and
// sections and their overall scores.
bool namesTheSamePlayers(std::string_view lineOne, const frame::LessonState& state);

// The name in the scores folder that this lesson's file goes to: the
// student's own file, at the name scorePath() gives or at one of its numbered
// names (AKAVLO~1.GN1, ...); else the name scorePath() gives unless another's
// file stands there (what is not a regular file is left to be refused, as
// ever); else the first free numbered name.
std::string chooseFileName(const frame::HeldFolder& folder, const frame::LessonState& state);

// Writes the result file on drive M:, replacing the student's older one whole
// and never another student's. A failure ends the run (console::FatalFailure)
// and leaves the older file as it was. Returns the host path of the file written.
std::filesystem::path writeScoreFile(frame::Lesson& lesson);

}  // namespace finish
