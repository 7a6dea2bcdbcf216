/*
 * Puts a fatal failure into text in two forms: the fixed report line with its number and position,
 * and a plain phrase looked up by number. The failure's detail appears in neither, so a caller
 * that wants it shown must add it.
 */
#include "console/failures.h"

#include <array>

#include "console/number_text.h"

namespace console {

namespace {

struct Meaning {
  int number;
  const char* words;
};

constexpr std::array<Meaning, 10> meanings = {{
    {cursorOutsideGrid, "the cursor was placed outside the screen"},
    {51, "the file could not be written"},
    {53, "the drive does not exist"},
    {57, "the device failed"},
    {61, "the disk is full"},
    {67, "too many files are open"},
    {70, "the disk is write-protected"},
    {72, "the device reported a fault"},
    {75, "access was denied"},
    {76, "the folder was not found"},
}};

}  // namespace

std::string failureReportText(const FatalFailure& failure) {
  return "Error" + numberText(failure.number) + " at pgm-ctr:" + numberText(failure.position);
}

std::string failureMeaning(int number) {
  // A number without an entry falls through to the general phrase, so the result is never empty.
  for (const Meaning& meaning : meanings) {
    if (meaning.number == number) return meaning.words;
  }
  return "the run failed";
}

}  // namespace console
