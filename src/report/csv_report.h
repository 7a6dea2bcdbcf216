#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "report/class_report.h"

namespace report {

// The tables for a spreadsheet, one table per file.
enum class CsvTable { students, gradebook, items, lessons, skipped };

struct CsvFile {
  CsvTable table;
  std::string_view fileName;
};
inline constexpr CsvFile csvFiles[] = {
    {CsvTable::students, "students.csv"},
    {CsvTable::gradebook, "gradebook.csv"},
    {CsvTable::items, "items.csv"},
    {CsvTable::lessons, "lessons.csv"},
    {CsvTable::skipped, "skipped.csv"},
};

// The field separator, and the decimal mark that goes with it: where lists are
// separated by semicolons, a spreadsheet reads a decimal comma as a number.
struct CsvFormat {
  char separator = ',';
  char decimalMark() const { return separator == ';' ? ',' : '.'; }
};
inline constexpr char csvSeparators[] = {',', ';'};

// UTF-8 with a byte-order mark, so that a spreadsheet reads the names right;
// records end with CR LF.
void writeCsvTable(std::ostream& out, const ClassReport& report, CsvTable table, CsvFormat format = {});
std::string csvTable(const ClassReport& report, CsvTable table, CsvFormat format = {});

// One field, quoted when it needs to be; a text that a spreadsheet would take
// for a formula is kept as text by a leading apostrophe.
std::string csvField(std::string_view text, bool number, CsvFormat format = {});

// `score` as a percentage of `possible`, to a tenth, rounded half away from zero: "22.6", "-3.8".
std::string percentText(int score, int possible, char decimalMark);

}  // namespace report
