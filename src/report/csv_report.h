#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "report/class_report.h"

namespace report {

// The tables for a spreadsheet, one table per file.
enum class CsvTable { students, items, lessons, skipped };

struct CsvFile {
  CsvTable table;
  std::string_view fileName;
};
inline constexpr CsvFile csvFiles[] = {
    {CsvTable::students, "students.csv"},
    {CsvTable::items, "items.csv"},
    {CsvTable::lessons, "lessons.csv"},
    {CsvTable::skipped, "skipped.csv"},
};

// UTF-8 with a byte-order mark, so that a spreadsheet reads the names right;
// records end with CR LF.
void writeCsvTable(std::ostream& out, const ClassReport& report, CsvTable table);
std::string csvTable(const ClassReport& report, CsvTable table);

// One field, quoted when it needs to be; a text that a spreadsheet would take
// for a formula is kept as text by a leading apostrophe.
std::string csvField(std::string_view text, bool number);

}  // namespace report
