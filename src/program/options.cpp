#include "program/options.h"

#include <cctype>
#include <charconv>

#include "program/command_line.h"

namespace program {

namespace {

constexpr long long maxStepNs = 1'000'000'000;

bool parseDrive(const std::string& value, Options& options) {
  if (value.size() < 3 || value[1] != '=' || !std::isalpha(static_cast<unsigned char>(value[0])))
    return false;
  options.drives[static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])))] =
      value.substr(2);
  return true;
}

bool parseStepNs(const std::string& value, Options& options) {
  long long ns = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ns);
  if (error != std::errc{} || end != value.data() + value.size() || ns < 1 || ns > maxStepNs)
    return false;
  options.stepNs = ns;
  return true;
}

bool parseDisplay(const std::string& value, Options& options) {
  if (value == "terminal") options.display = Options::Display::terminal;
  else if (value == "window") options.display = Options::Display::window;
  else return false;
  return true;
}

bool parseItems(const std::string& value, Options& options) {
  if (value.empty()) return false;
  options.itemsFile = value;
  return true;
}

}  // namespace

ParsedOptions parseOptions(const std::vector<std::string>& arguments) {
  static constexpr ValueOption<Options> valueOptions[] = {
      {"--drive", parseDrive, "a drive mapping like M=/path/to/folder"},
      {"--step-ns", parseStepNs, "a whole number of nanoseconds from 1 to 1000000000"},
      {"--display", parseDisplay, "terminal or window"},
      {"--items", parseItems, "a set of items, a file NAME.items"},
  };
  ParsedOptions parsed;
  parsed.error = readCommandLine<Options>(arguments, valueOptions, parsed.options);
  return parsed;
}

std::string usageText() {
  return "usage: velmora [--drive M=DIR] [--step-ns N] [--display terminal|window] [--items FILE]\n"
         "       velmora --help | --version\n"
         "\n"
         "  --drive M=DIR     keep drive M: (the result files) in folder DIR,\n"
         "                    which holds USER_PRG/SCORES\n"
         "  --step-ns N       length of one counting step in nanoseconds (default 10000)\n"
         "  --display KIND    terminal (default) or window\n"
         "  --items FILE      play the set of items in FILE (NAME.items) instead of the\n"
         "                    built-in one; over the setting file's items=FILE\n"
         "  --help            show this help\n"
         "  --version         show the version\n";
}

}  // namespace program
