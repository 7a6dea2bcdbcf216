#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "frame/lesson.h"
#include "frame/lesson_state.h"

namespace finish {

// The DOS path of the student's result file: folder, section letter, the first
// six characters of the login name, ".GN1".
std::string scorePath(const frame::LessonState& state);

// The result file as the pieces it is written in, in order: each field and its
// zone fill, each line end. Written one piece at a time, so that a failure
// part-way is reported at the line it reached.
std::vector<std::string> scoreFileFields(const frame::LessonState& state, std::string_view dateText,
                                         std::string_view timeText);

// Writes the result file on drive M:, replacing an older one whole. A failure
// ends the run (console::FatalFailure) and leaves the older file as it was.
// Returns the host path of the file written.
std::filesystem::path writeScoreFile(frame::Lesson& lesson);

}  // namespace finish
