#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "frame/result_format.h"
#include "program/command_line.h"

namespace program {

// The lesson's own options, which the lesson program and the classroom server take alike.
struct LessonOptions {
  std::map<char, std::filesystem::path> drives;
  long long stepNs = 10'000;
};

// The one drive the lessons use: that of the result files.
inline constexpr char usedDrive = frame::result::scoresFolder.front();
inline constexpr const char* driveExpected = "a drive mapping like M=/path/to/folder";

// What follows --drive in its refusal, or "" once the mapping is taken.
std::string takeDrive(const std::string& value, LessonOptions& lesson);
bool parseStepNs(const std::string& value, LessonOptions& lesson);

// Their rows, the same in the table of each program whose options hold a `lesson`.
template <class Options>
constexpr ValueOption<Options> driveOption{
    .name = "--drive",
    .shown = "M=DIR",
    .expected = driveExpected,
    .take = [](const std::string& value, Options& options) { return takeDrive(value, options.lesson); },
    .help = "keep drive M: (the result files) in folder DIR,\n"
            "which holds USER_PRG/SCORES",
};

template <class Options>
constexpr ValueOption<Options> stepNsOption{
    .name = "--step-ns",
    .shown = "N",
    .parse = [](const std::string& value, Options& options) { return parseStepNs(value, options.lesson); },
    .expected = "a whole number of nanoseconds from 1 to 1000000000",
    .help = "length of one counting step in nanoseconds (default 10000)",
};

}  // namespace program
