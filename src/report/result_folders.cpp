#include "report/result_folders.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <system_error>

namespace report {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view programFolder = "USER_PRG";
constexpr std::string_view scoresFolder = "SCORES";
constexpr std::string_view scoreExtension = ".GN1";

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

bool isResultFileName(const std::string& name) {
  return name.size() >= scoreExtension.size() &&
         sameLetters(std::string_view(name).substr(name.size() - scoreExtension.size()), scoreExtension);
}

// Sub-folders of `folder` named `name` in any letter case; unreadable folders give none.
std::vector<fs::path> subfoldersNamed(const fs::path& folder, std::string_view name) {
  std::vector<fs::path> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (sameLetters(it->path().filename().string(), name) && it->is_directory(ignored)) found.push_back(it->path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string cannotRead(const fs::path& folder, const std::error_code& error) {
  return "cannot read folder '" + folder.string() + "': " + error.message();
}

ParsedResultFile problem(std::string text) { return {std::nullopt, std::move(text)}; }

}  // namespace

std::vector<fs::path> scoresFoldersIn(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const fs::path& programs : subfoldersNamed(folder, programFolder)) {
    for (fs::path& scores : subfoldersNamed(programs, scoresFolder)) found.push_back(std::move(scores));
  }
  if (found.empty()) found.push_back(folder);
  return found;
}

ParsedResultFile readResultFile(const fs::path& file) {
  std::error_code error;
  const auto status = fs::status(file, error);
  if (error) return problem("cannot be read: " + error.message());
  if (!fs::is_regular_file(status)) return problem("not a regular file");
  if (const auto size = fs::file_size(file, error); !error && size > maxResultFileBytes)
    return problem("too large for a result file (" + std::to_string(size) + " bytes)");

  std::ifstream in(file, std::ios::binary);
  if (!in) return problem("cannot be read: " + std::generic_category().message(errno));
  // One byte more than the limit tells a file that grew since its size was taken.
  std::string bytes(maxResultFileBytes + 1, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) return problem("cannot be read: " + std::generic_category().message(errno));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return parseResultFile(bytes);
}

FolderScan scanFolders(const std::vector<fs::path>& folders) {
  FolderScan scan;
  std::set<fs::path> seen;
  for (const fs::path& folder : folders) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
      scan.errors.push_back(error ? cannotRead(folder, error) : "'" + folder.string() + "' is not a folder");
      continue;
    }
    for (const fs::path& scores : scoresFoldersIn(folder)) {
      for (fs::directory_iterator it(scores, error), end; !error && it != end; it.increment(error)) {
        if (!isResultFileName(it->path().filename().string())) continue;
        std::error_code ignored;
        const fs::path canonical = fs::weakly_canonical(it->path(), ignored);
        if (!seen.insert(ignored ? it->path() : canonical).second) continue;
        scan.files.push_back({it->path(), readResultFile(it->path())});
      }
      if (error) scan.errors.push_back(cannotRead(scores, error));
    }
  }
  std::sort(scan.files.begin(), scan.files.end(),
            [](const FoundFile& a, const FoundFile& b) { return a.path < b.path; });
  return scan;
}

}  // namespace report
