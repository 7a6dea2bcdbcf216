#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "frame/question_bank.h"
#include "report/class_report.h"
#include "report/result_file.h"

namespace report {

// A name ending in ".GN1" in any letter case.
bool isResultFileName(std::string_view name);

// The folders of result files a given folder stands for: its USER_PRG/SCORES
// in any letter case when it is a drive folder, else the folder itself.
std::vector<std::filesystem::path> scoresFoldersIn(const std::filesystem::path& folder);

// Reads at most a result file's worth of bytes; anything else is a problem to report.
ParsedResultFile readResultFile(const std::filesystem::path& file);

// Every *.GN1 file (any letter case) in the scores folders of the given
// folders, and every file given itself, each file read once. What cannot be
// read is listed among the skipped and the rest is still read.
void readInputs(const std::vector<std::filesystem::path>& inputs, ClassReportBuilder& builder);

// The whole report of the given folders and files; the lessons of the teacher's
// `sets` are named by their sentences (each folder's index of sets tells which
// lessons played a set), those of other sets by item numbers.
ClassReport readClassReport(const std::vector<std::filesystem::path>& inputs, const frame::QuestionBank& bank,
                            const std::vector<frame::SharedItemSet>& sets = {});

}  // namespace report
