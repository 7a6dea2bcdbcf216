/*
 * Describes the command line once, in a table whose entries hold an option's name, its help words
 * and a function that checks a value and stores it in ReportOptions. Such a function gives the
 * words of its complaint, or an empty text when the value was taken. parseReportOptions hands the
 * table to program::readCommandLine and then checks what concerns several options together. The
 * help text is made from the same table, so an option added there is both read and explained.
 */
#include "report/report_options.h"

#include "program/command_line.h"
#include "program/usage_text.h"
#include "report/csv_report.h"
#include "report/result_folders.h"

namespace report {

namespace {

// The field itself remembers that the option came before, so a second value is refused and the
// first one stays.
template <typename Field>
std::string takeOnce(std::optional<Field>& field, const std::string& value) {
  if (field) return "is given twice";
  field = value;
  return {};
}

// In the order --help gives them.
constexpr program::ValueOption<ReportOptions> valueOptions[] = {
    {.name = "--sort",
     .shown = "name|need",
     .expected = "name or need",
     .take = [](const std::string& v, ReportOptions& o) {
       // The order has a default and no empty state, so this function cannot tell a repeat: a
       // later value replaces an earlier one.
       if (v == "name") o.order = StudentOrder::byName;
       else if (v == "need") o.order = StudentOrder::byNeed;
       else return "takes name or need, not '" + v + "'";
       // All returns of a lambda without a written return type must agree, so the empty text is
       // spelled out as a std::string instead of {}.
       return std::string();
     },
     .help = "students by name (the default), or those most in\n"
             "need of help first"},
    {.name = "--html",
     .shown = "FILE",
     .expected = "a file name",
     .take = [](const std::string& v, ReportOptions& o) {
       // A slip of the hand must not put the page in place of a student's work.
       if (isResultFileName(v)) return "would write over a result file: '" + v + "'";
       return takeOnce(o.htmlFile, v);
     },
     .help = "also write the report as one printable web page"},
    {.name = "--csv",
     .shown = "DIR",
     .expected = "a folder name",
     .take = [](const std::string& v, ReportOptions& o) { return takeOnce(o.csvFolder, v); },
     .help = "also write students.csv, gradebook.csv (a row a student\n"
             "for a learning platform's grade import), items.csv,\n"
             "lessons.csv and skipped.csv into the folder DIR (made if\n"
             "missing)"},
    {.name = "--csv-separator",
     .shown = "';'",
     .expected = "',' or ';'",
     .take = [](const std::string& v, ReportOptions& o) {
       if (o.csvSeparator) return std::string("is given twice");
       // The whole value is compared with a text of one character, so ";;" or an empty value
       // matches no separator and reaches the refusal below.
       for (const char separator : csvSeparators) {
         if (v == std::string(1, separator)) {
           o.csvSeparator = separator;
           return std::string();
         }
       }
       return "takes ',' or ';', not '" + v + "'";
     },
     .help = "separate the fields of the tables by semicolons, and\n"
             "write percentages with a decimal comma, for a spreadsheet\n"
             "whose list separator is a semicolon (the default is ',')",
     .usage = program::InUsage::underPrevious},
    {.name = "--items",
     .shown = "FILE",
     .expected = "a set of items, a file NAME.items",
     .take = [](const std::string& v, ReportOptions& o) {
       // Sets gather in the order given, and nothing here drops a file named twice.
       o.itemSets.emplace_back(v);
       return std::string();
     },
     .help = "a teacher's set of items (NAME.items) that lessons played:\n"
             "their items are named by its sentences and scored out of\n"
             "its own number of items; may be given again",
     .usage = program::InUsage::repeated},
    {.name = "--roster",
     .shown = "FILE",
     .expected = "a class list file (CSV)",
     .take = [](const std::string& v, ReportOptions& o) { return takeOnce(o.classList, v); },
     .help = "the class list, a CSV table of a row a student: the login\n"
             "name as typed in the lesson, the section and the learning\n"
             "platform's username or e-mail; gradebook.csv then names\n"
             "each student by that account, and the report lists the\n"
             "students it could not match"},
};

}  // namespace

// Gives one complaint at most: that of readCommandLine, else that of the first check below that
// fails. The options may be partly filled when there is an error, so look at the error first.
ParsedReportOptions parseReportOptions(const std::vector<std::string>& arguments) {
  ParsedReportOptions parsed;
  std::vector<std::string> inputs;
  parsed.error = program::readCommandLine<ReportOptions>(arguments, valueOptions, parsed.options, &inputs);
  if (!parsed.error.empty()) return parsed;
  // The operands were gathered as plain texts; here they become paths, folders and files alike,
  // still in the order typed.
  parsed.options.inputs.assign(inputs.begin(), inputs.end());
  // --help and --version need no input. The separator is an optional rather than a char preset to
  // ',', which lets the second check notice even an explicit ',' given without --csv.
  if (parsed.options.inputs.empty() && !parsed.options.help && !parsed.options.version)
    parsed.error = "give at least one folder of result files (try --help)";
  else if (parsed.options.csvSeparator && !parsed.options.csvFolder)
    parsed.error = "--csv-separator is for the tables of --csv DIR, which is not given";
  return parsed;
}

std::string reportUsageText() {
  return program::usageText<ReportOptions>(
      {.program = "velmora-report",
       .operands = "DIR|FILE...",
       .about = "Reads every *.GN1 result file in each DIR, which is a scores folder or a\n"
                "drive folder holding USER_PRG/SCORES, and each result FILE given, and prints\n"
                "the class report: per section, the students, the sentences each should\n"
                "practise, their progress over the folders given (weekly copies of the\n"
                "scores folder), and the sentences the section missed.\n",
       .column = 16},
      valueOptions);
}

// The span looks at a table that lives as long as the program, so callers may keep it.
std::span<const program::ValueOption<ReportOptions>> reportOptionTable() { return valueOptions; }

}  // namespace report
