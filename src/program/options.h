#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "program/command_line.h"
#include "program/lesson_options.h"

namespace program {

// The host layer's options; the lesson itself has no settings.
struct Options {
  enum class Display { terminal, window };

  LessonOptions lesson;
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
// The options velmora takes beside --help and --version.
std::span<const ValueOption<Options>> optionTable();

}  // namespace program
