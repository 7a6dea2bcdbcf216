#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velmora_test {

std::string fileBytes(const std::filesystem::path& file);
// Every path under `folder`, relative to it, in name order.
std::vector<std::string> pathsUnder(const std::filesystem::path& folder);

// A result file from its three header lines and the notes that are not empty.
std::string scoreFileBytes(const std::vector<std::string>& header, const std::map<int, std::string>& notes = {});

// Runs `body` in a child process and returns what it returned, so that what it
// changes (its user, its limits, its mounts) never reaches the tests after it.
std::string inChildProcess(const std::function<std::string()>& body);

}  // namespace velmora_test
