/*
 * Holds velmora's option table, which drives both the parsing of the command line and the help
 * text, so a new row reaches both.
 */
#include "program/options.h"

#include "program/usage_text.h"

namespace program {

namespace {

bool parseDisplay(const std::string& value, Options& options) {
  if (value == "terminal") options.display = Options::Display::terminal;
  else if (value == "window") options.display = Options::Display::window;
  else return false;
  return true;
}

bool parseItems(const std::string& value, Options& options) {
  // An empty path in `itemsFile` means the option was not given, so "--items=" is refused.
  if (value.empty()) return false;
  options.itemsFile = value;
  return true;
}

constexpr ValueOption<Options> valueOptions[] = {
    driveOption<Options>,
    stepNsOption<Options>,
    {.name = "--display",
     .shown = "terminal|window",
     .parse = parseDisplay,
     .expected = "terminal or window",
     .help = "where the lesson is shown (default terminal)"},
    {.name = "--items",
     .shown = "FILE",
     .parse = parseItems,
     .expected = "a set of items, a file NAME.items",
     .help = "play the set of items in FILE (NAME.items) instead of the\n"
             "built-in one; over the setting file's items=FILE"},
};

}  // namespace

// Passes no operands, so a bare word is an unknown option.
ParsedOptions parseOptions(const std::vector<std::string>& arguments) {
  ParsedOptions parsed;
  parsed.error = readCommandLine<Options>(arguments, valueOptions, parsed.options);
  return parsed;
}

// "  --drive M=DIR" is 15 wide and padded to column 20; "  --display terminal|window" is 27, so
// its help follows after two spaces.
std::string usageText() { return usageText<Options>({.program = "velmora", .column = 20}, valueOptions); }

std::span<const ValueOption<Options>> optionTable() { return valueOptions; }

}  // namespace program
