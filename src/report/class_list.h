#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "report/class_report.h"

namespace report {

// The teacher's class list, a CSV table (a row a student: the login name as
// typed in the lesson, the section, the learning platform's username or
// e-mail), which gives the gradebook the platform's accounts.
struct ClassListRow {
  std::string loginName;
  std::string classSection;
  std::string account;
  std::size_t line = 0;  // of the file, from 1
};

struct ClassList {
  std::vector<ClassListRow> rows;
  // Rows left out, one line each ("line 4: ..."), and a file that is no table at all.
  std::vector<std::string> problems;
};

// The most a class list may hold: far more than a school's classes.
inline constexpr std::size_t classListMostBytes = 1024 * 1024;

// UTF-8 (with or without a byte-order mark) or, when it is not, Windows-1252,
// as spreadsheets save a CSV; fields separated by commas or, when its first
// line has more of them, semicolons. A first row whose section is no section
// is the table's heads.
ClassList parseClassList(std::string_view bytes);

// A login name as the result file holds it, for comparing: its first 8
// characters, in capitals where the PC's code page has a capital of the letter.
std::string matchingName(std::string_view loginName);

// Each student of the report given the account of the one row of the list
// with the same section and matching name, and no other student sharing that
// row or account; every other student is listed with the reason.
ClassListMatch matchClassList(const ClassReport& report, const ClassList& list, std::string source);

}  // namespace report
