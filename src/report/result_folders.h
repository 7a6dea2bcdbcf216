#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "report/result_file.h"

namespace report {

struct FoundFile {
  std::filesystem::path path;
  ParsedResultFile parsed;
};

struct FolderScan {
  std::vector<FoundFile> files;     // in path order, each file once
  std::vector<std::string> errors;  // folders that could not be read
};

// The folders of result files a given folder stands for: its USER_PRG/SCORES
// in any letter case when it is a drive folder, else the folder itself.
std::vector<std::filesystem::path> scoresFoldersIn(const std::filesystem::path& folder);

// Reads at most a result file's worth of bytes; anything else is a problem to report.
ParsedResultFile readResultFile(const std::filesystem::path& file);

// Every *.GN1 file (any letter case) in the scores folders of the given folders.
FolderScan scanFolders(const std::vector<std::filesystem::path>& folders);

}  // namespace report
