/*
 * Checks and stores the values of --drive and --step-ns; a refused value leaves `lesson`
 * unchanged.
 */
#include "program/lesson_options.h"

#include <cctype>
#include <charconv>

namespace program {

namespace {

// The help text of --step-ns states this limit too, so change both together.
constexpr long long maxStepNs = 1'000'000'000;

}  // namespace

std::string takeDrive(const std::string& value, LessonOptions& lesson) {
  if (value.size() < 3 || value[1] != '=' || !std::isalpha(static_cast<unsigned char>(value[0])))
    return std::string("needs ") + driveExpected + ", not '" + value + "'";
  const auto letter = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
  // The lessons read and write drive M: alone; a folder for another letter would go unused.
  if (letter != usedDrive)
    return "'" + value + "' maps drive " + letter + ":, which no lesson uses; the result files go on drive " +
           usedDrive + ": (" + usedDrive + "=DIR)";
  // A repeated --drive replaces the earlier folder.
  lesson.drives[letter] = value.substr(2);
  return "";
}

bool parseStepNs(const std::string& value, LessonOptions& lesson) {
  long long ns = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ns);
  // from_chars() stops at the first odd character, so "50x" fails on `end`; "-5" parses but falls
  // below 1, and an overflow sets `error`.
  if (error != std::errc{} || end != value.data() + value.size() || ns < 1 || ns > maxStepNs) return false;
  lesson.stepNs = ns;
  return true;
}

}  // namespace program
