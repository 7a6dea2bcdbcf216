#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace program {

// The host layer's options; the lesson itself has no settings.
struct Options {
  enum class Display { terminal, window };

  std::map<char, std::filesystem::path> drives;
  long long stepNs = 10'000;
  Display display = Display::terminal;
  // The set of items every run plays; empty for the machine's setting, else the built-in table.
  std::filesystem::path itemsFile;
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  Options options;
  std::string error;  // empty when the command line was good
};

ParsedOptions parseOptions(const std::vector<std::string>& arguments);
std::string usageText();

}  // namespace program
