/*
 * Turns the bytes of a teacher's table into checked rows, then pairs those rows with the students
 * of a finished report. parseClassList brings the bytes to UTF-8, feeds them to libcsv a line at a
 * time and sorts the records into rows and problems. matchClassList looks each student up by
 * section and by the form of the login name that matchingName gives; both sides go through it, so
 * differences of case and length vanish. A student gets an account only when the pairing is one to
 * one, in rows and in accounts; the others get a reason.
 */
#include "report/class_list.h"

#include <csv.h>

#include <algorithm>
#include <map>
#include <optional>

#include "console/cp437.h"
#include "setup/registration.h"

namespace report {

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t rowFields = 3;

// Windows-1252's characters at 0x80 to 0x9F; 0 where it has none. The rest is Latin-1.
constexpr char16_t windows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The code page's small letters that have a capital there too.
constexpr std::pair<unsigned char, unsigned char> cp437Capitals[] = {
    {0x87, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5},
};

// The characters of UTF-8 text; nothing when it is not UTF-8.
std::optional<std::u32string> fromUtf8(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The number of bytes that follow the lead byte, read from its top bits; -1 for a byte that
    // cannot start a character, such as a stray 0x80 to 0xBF.
    const int more = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0 || text.size() - i <= static_cast<std::size_t>(more)) return std::nullopt;
    // The mask keeps the lead byte's own bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 more bytes. So E2
    // 82 AC gives 2, then 0x82, then 0x20AC.
    char32_t c = more == 0 ? lead : lead & (0x3F >> more);
    for (int k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = c << 6 | (next & 0x3F);
    }
    // Longer forms than a value needs are refused, so C0 80 does not pass as 0; surrogates and
    // values above 0x10FFFF go the same way.
    constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < smallest[more] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    out += c;
    i += static_cast<std::size_t>(more) + 1;
  }
  return out;
}

// A spreadsheet's CSV: UTF-8 where it is, else Windows-1252.
std::string asUtf8(std::string_view bytes) {
  if (bytes.starts_with(byteOrderMark)) bytes.remove_prefix(byteOrderMark.size());
  if (fromUtf8(bytes)) return std::string(bytes);
  std::string out;
  for (const char b : bytes) {
    const auto code = static_cast<unsigned char>(b);
    const char32_t c = code >= 0x80 && code < 0xA0 ? windows1252High[code - 0x80] : code;
    console::appendUtf8(out, c == 0 ? U'\uFFFD' : c);
  }
  return out;
}

char separatorOf(std::string_view text) {
  const std::string_view firstLine = text.substr(0, text.find_first_of("\r\n"));
  // Separators inside quotes count too, and a tie goes to the comma.
  return std::count(firstLine.begin(), firstLine.end(), ';') > std::count(firstLine.begin(), firstLine.end(), ',')
             ? ';'
             : ',';
}

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

std::string capitals(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool isSection(std::string_view text) {
  return std::find(setup::classSections.begin(), setup::classSections.end(), text) != setup::classSections.end();
}

// The records of the table, each with the line it began on.
struct Records {
  std::vector<std::pair<std::size_t, std::vector<std::string>>> records;
  std::vector<std::string> fields;
  std::size_t line = 1;        // being read
  std::size_t recordLine = 1;  // where the record being read began
  bool between = true;         // no record begun yet
};

void takeField(void* bytes, std::size_t length, void* into) {
  auto& records = *static_cast<Records*>(into);
  records.fields.emplace_back(bytes ? static_cast<const char*>(bytes) : "", length);
}

// libcsv calls this at the end of a record, after takeField has had its fields. Clearing after the
// move brings the vector back to a known empty state, and `between` lets the next line that is not
// blank set recordLine.
void endRecord(int, void* into) {
  auto& records = *static_cast<Records*>(into);
  records.records.emplace_back(records.recordLine, std::move(records.fields));
  records.fields.clear();
  records.between = true;
}

std::string lineText(std::size_t line) { return "line " + std::to_string(line) + ": "; }

std::string joined(const std::vector<std::size_t>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += i == 0 ? "" : i + 1 == lines.size() ? " and " : ", ";
    out += std::to_string(lines[i]);
  }
  return out;
}

}  // namespace

std::string matchingName(std::string_view loginName) {
  const auto characters = fromUtf8(loginName);
  if (!characters) return {};
  std::string bytes;
  for (const char32_t c : *characters) {
    // The limit counts code page bytes already kept, so a character that typedCp437 gives nothing
    // for takes up none of the room.
    if (bytes.size() == setup::loginNameLength) break;
    // What the lesson would have kept of the character, had it been typed.
    const auto typed = console::typedCp437(c);
    if (!typed) continue;
    unsigned char code = *typed;
    if (code >= 'a' && code <= 'z') code = static_cast<unsigned char>(code - 'a' + 'A');
    for (const auto& [small, capital] : cp437Capitals)
      if (code == small) code = capital;
    bytes += static_cast<char>(code);
  }
  return console::cp437ToUtf8(bytes);
}

ClassList parseClassList(std::string_view bytes) {
  ClassList list;
  const std::string text = asUtf8(bytes);
  csv_parser parser{};
  if (csv_init(&parser, CSV_APPEND_NULL) != 0) {
    list.problems.emplace_back("the class list cannot be read: out of memory");
    return list;
  }
  csv_set_delim(&parser, static_cast<unsigned char>(separatorOf(text)));
  Records records;
  // A line at a time, so that each record knows the line it began on.
  for (std::size_t at = 0; at < text.size(); ++records.line) {
    const std::size_t newline = text.find('\n', at);
    const std::size_t end = newline == std::string::npos ? text.size() : newline + 1;
    // Records end at the ends of lines; a field in quotes may hold several.
    if (records.between && text.find_first_not_of(" \t\r\n", at) < end) {
      records.recordLine = records.line;
      records.between = false;
    }
    if (csv_parse(&parser, text.data() + at, end - at, takeField, endRecord, &records) != end - at) break;
    at = end;
  }
  // Hands over a last record that has no line break after it, so it must run before the records
  // are read below.
  csv_fini(&parser, takeField, endRecord, &records);
  if (csv_error(&parser) != CSV_SUCCESS) list.problems.push_back(std::string("the class list cannot be read: ") +
                                                                 csv_strerror(csv_error(&parser)));
  csv_free(&parser);

  bool first = true;
  for (auto& [line, fields] : records.records) {
    // Trimming comes first so that cells of blanks count as empty and fall off the end:
    // `anna;OPA;a1; ;` is five fields but passes as three.
    for (std::string& field : fields) field = trimmed(field);
    while (!fields.empty() && fields.back().empty()) fields.pop_back();
    if (fields.empty()) continue;
    // Only the first record with anything in it can be heads. One with a single field counts as
    // heads as well and leaves no problem behind.
    const bool heads = first && (fields.size() < 2 || !isSection(capitals(fields[1])));
    first = false;
    if (heads) continue;
    if (fields.size() != rowFields) {
      list.problems.push_back(lineText(line) + "has " + std::to_string(fields.size()) +
                              " fields, not the 3 of a login name, a section and an account");
      continue;
    }
    ClassListRow row{fields[0], capitals(fields[1]), fields[2], line};
    if (row.loginName.empty()) list.problems.push_back(lineText(line) + "has no login name");
    else if (!isSection(row.classSection))
      list.problems.push_back(lineText(line) + "the section '" + fields[1] + "' is none of OPA to OPF");
    else if (row.account.empty()) list.problems.push_back(lineText(line) + "has no account");
    else list.rows.push_back(std::move(row));
  }
  return list;
}

ClassListMatch matchClassList(const ClassReport& report, const ClassList& list, std::string source) {
  ClassListMatch match;
  match.source = std::move(source);
  match.rows = list.rows.size();
  match.problems = list.problems;
  match.accounts.resize(report.students.size());

  // The rows of each section and matching name.
  std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> rowsOf;
  // The row numbers under a key show whether it is unique. With the limit of 8, `katharina` and
  // `Katharin` in one section both come under KATHARIN and share an entry.
  for (std::size_t r = 0; r < list.rows.size(); ++r)
    rowsOf[{list.rows[r].classSection, matchingName(list.rows[r].loginName)}].push_back(r);

  std::vector<std::string> reasons(report.students.size());
  std::map<std::size_t, std::vector<std::size_t>> studentsOfRow;
  for (std::size_t s = 0; s < report.students.size(); ++s) {
    const LessonRecord& lesson = report.latestLesson(report.students[s]);
    const std::string name = matchingName(lesson.loginName);
    const auto found = rowsOf.find({lesson.classSection, name});
    if (found == rowsOf.end()) {
      reasons[s] = "not in the class list";
    } else if (found->second.size() > 1) {
      // Rows that share section and matching name cannot be told apart, so none is picked. Their
      // lines come out ascending because the rows were added in file order.
      std::vector<std::size_t> lines;
      for (const std::size_t r : found->second) lines.push_back(list.rows[r].line);
      reasons[s] = "lines " + joined(lines) + " of the class list all give " + name + " of " + lesson.classSection;
    } else {
      studentsOfRow[found->second.front()].push_back(s);
    }
  }
  // A row, or an account, that two students of the report would share is nobody's.
  std::map<std::string, std::vector<std::size_t>> studentsOfAccount;
  for (const auto& [r, students] : studentsOfRow) {
    for (const std::size_t s : students) {
      // Two students reach one row when their login names differ but their matching names do not,
      // as with case alone. Neither goes on to the account check.
      if (students.size() > 1)
        reasons[s] = std::to_string(students.size()) + " students of the report match line " +
                     std::to_string(list.rows[r].line) + " of the class list";
      else studentsOfAccount[list.rows[r].account].push_back(s);
    }
  }
  for (const auto& [account, students] : studentsOfAccount) {
    for (const std::size_t s : students) {
      if (students.size() > 1) reasons[s] = "the account " + account + " is given to " +
                                            std::to_string(students.size()) + " students of the report";
      else match.accounts[s] = account;
    }
  }
  // parseClassList keeps no row without an account, so an empty entry here is a student whose
  // reason was set above.
  for (std::size_t s = 0; s < report.students.size(); ++s)
    if (match.accounts[s].empty()) match.unmatched.push_back({s, std::move(reasons[s])});
  return match;
}

}  // namespace report
