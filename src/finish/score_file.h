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

// Writes the result file on drive M:, replacing the student's older one whole
// and never another student's: the student's own file wherever it stands, at
// scorePath()'s name or a numbered one (AKAVLO~1.GN1 ...), else the first of
// these names that is free. A failure ends the run (console::FatalFailure) and
// leaves the older file as it was. Returns the host path of the file written.
std::filesystem::path writeScoreFile(frame::Lesson& lesson);

}  // namespace finish
