/*
 * Turns the command line into a `ReportOptions`, or into the first error found. The parser walks
 * the arguments once: plain ones become inputs, the flags without a value are set on the spot, and
 * the rest are looked up in a table whose entries check and store their own value. An empty text
 * means success all the way up from those entries. The checks that need the whole command line, an
 * input to read and a separator that belongs to tables, come after the walk.
 */
#include "report/report_options.h"

#include <functional>

#include "report/csv_report.h"
#include "report/result_folders.h"

namespace report {

namespace {

// An option with a value, given as "--name VALUE" or "--name=VALUE"; `take`
// stores it and says what is wrong with it, if anything.
struct ValueOption {
  // Both spellings are matched against this name, dashes included.
  std::string_view name;
  std::string_view valueName;
  std::function<std::string(ReportOptions&, const std::string&)> take;
};

// The optional itself records whether the option came before, so even the same value twice is
// refused.
template <typename Field>
std::string takeOnce(std::optional<Field>& field, std::string_view name, const std::string& value) {
  if (field) return std::string(name) + " is given twice";
  field = value;
  return {};
}

const ValueOption valueOptions[] = {
    {"--html", "a file name",
     [](ReportOptions& o, const std::string& v) {
       // A slip of the hand must not put the page in place of a student's work.
       if (isResultFileName(v)) return "--html would write over a result file: '" + v + "'";
       return takeOnce(o.htmlFile, "--html", v);
     }},
    {"--csv", "a folder name",
     [](ReportOptions& o, const std::string& v) { return takeOnce(o.csvFolder, "--csv", v); }},
    {"--csv-separator", "',' or ';'",
     [](ReportOptions& o, const std::string& v) {
       if (o.csvSeparator) return std::string("--csv-separator is given twice");
       for (const char separator : csvSeparators) {
         // Only a text of exactly one listed character passes: ';' does, ';;' does not.
         if (v == std::string(1, separator)) {
           o.csvSeparator = separator;
           return std::string();
         }
       }
       return "--csv-separator takes ',' or ';', not '" + v + "'";
     }},
    {"--sort", "name or need",
     [](ReportOptions& o, const std::string& v) {
       if (v == "name") o.order = StudentOrder::byName;
       else if (v == "need") o.order = StudentOrder::byNeed;
       else return "--sort takes name or need, not '" + v + "'";
       return std::string();
     }},
};

const ValueOption* valueOptionOf(const std::string& argument) {
  for (const ValueOption& option : valueOptions) {
    const std::string name(option.name);
    // The '=' is part of the match, so `--csv-separator=;` is not taken for `--csv` with a value.
    if (argument == name || argument.starts_with(name + "=")) return &option;
  }
  return nullptr;
}

// Moves `i` on when the value is the next argument, so the caller's loop does not read that value
// again as an input or an option.
std::string takeValueOption(const ValueOption& option, const std::vector<std::string>& arguments, std::size_t& i,
                            ReportOptions& options) {
  const std::string name(option.name);
  const std::string& argument = arguments[i];
  std::string value;
  // For `--csv=out` the text from position 6 on, past the '=', is "out".
  if (argument != name) value = argument.substr(name.size() + 1);
  else if (i + 1 < arguments.size()) value = arguments[++i];
  // Catches `--csv=`, an empty next argument and an option standing last, so `take` never sees an
  // empty value.
  if (value.empty()) return name + " needs " + std::string(option.valueName);
  return option.take(options, value);
}

}  // namespace

ParsedReportOptions parseReportOptions(const std::vector<std::string>& arguments) {
  ParsedReportOptions parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // An empty argument and a lone `-` count as inputs; the emptiness test must come before
    // `front()`.
    if (optionsEnded || argument.empty() || argument.front() != '-' || argument == "-") {
      parsed.options.inputs.emplace_back(argument);
      continue;
    }
    if (argument == "--") {
      // From here on even `--html` would be a file or folder to read, which lets names begin with
      // a dash.
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h") {
      // The walk goes on, so a bad argument after `--help` is still an error.
      parsed.options.help = true;
    } else if (argument == "--version") {
      parsed.options.version = true;
    } else {
      const ValueOption* option = valueOptionOf(argument);
      parsed.error = option ? takeValueOption(*option, arguments, i, parsed.options)
                            : "unknown option '" + argument + "' (try --help)";
      if (!parsed.error.empty()) return parsed;
    }
  }
  // Help and version need no input, but a separator without `--csv` is refused even beside them.
  if (parsed.options.inputs.empty() && !parsed.options.help && !parsed.options.version)
    parsed.error = "give at least one folder of result files (try --help)";
  else if (parsed.options.csvSeparator && !parsed.options.csvFolder)
    parsed.error = "--csv-separator is for the tables of --csv DIR, which is not given";
  return parsed;
}

std::string reportUsageText() {
  return "usage: velmora-report [--sort name|need] [--html FILE] [--csv DIR [--csv-separator ';']]\n"
         "                      DIR|FILE...\n"
         "       velmora-report --help | --version\n"
         "\n"
         "Reads every *.GN1 result file in each DIR, which is a scores folder or a\n"
         "drive folder holding USER_PRG/SCORES, and each result FILE given, and prints\n"
         "the class report: per section, the students, the sentences each should\n"
         "practise, their progress over the folders given (weekly copies of the\n"
         "scores folder), and the sentences the section missed.\n"
         "\n"
         "  --sort name   students by name (the default)\n"
         "  --sort need   students most in need of help first\n"
         "  --html FILE   also write the report as one printable web page\n"
         "  --csv DIR     also write students.csv, gradebook.csv (a row a student\n"
         "                for a learning platform's grade import), items.csv,\n"
         "                lessons.csv and skipped.csv into the folder DIR (made if\n"
         "                missing)\n"
         "  --csv-separator ';'\n"
         "                separate the fields of the tables by semicolons, and write\n"
         "                percentages with a decimal comma, for a spreadsheet whose\n"
         "                list separator is a semicolon (the default is ',')\n"
         "  --help        show this help\n"
         "  --version     show the version\n";
}

}  // namespace report
