// Figures for the class report: a large class folder, and a 10 MB file that
// must cost neither time nor memory.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "report/class_report.h"
#include "report/csv_report.h"
#include "report/html_report.h"
#include "report/text_report.h"
#include "report_fixtures.h"

namespace {

using namespace report_test;
using Clock = std::chrono::steady_clock;

constexpr int lessons = 2000;
constexpr std::size_t hugeBytes = 10 * 1024 * 1024;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void fillFolder(const std::filesystem::path& scores) {
  for (int i = 0; i < lessons; ++i) {
    Lesson lesson = i % 3 ? finishedLesson : earlyStop;
    const std::string name = "S" + std::to_string(10000 + i);  // six characters: one file each
    lesson.loginName = name.c_str();
    lesson.missed = {i % 53 + 1, (i * 7) % 53 + 1};
    writeResultFile(scores, lessonState(lesson));
  }
  std::ofstream huge(scores / "HUGE.GN1", std::ios::binary);
  huge << resultFileBytes(lessonState(finishedLesson));
  huge.seekp(static_cast<std::streamoff>(hugeBytes - 1));
  huge.put('\n');
}

}  // namespace

int main() {
  TempFolder scores;
  fillFolder(scores.path());
  const long kilobytesBefore = peakKilobytes();

  auto start = Clock::now();
  const auto scan = report::scanFolders({scores.path()});
  const double scanMs = millisecondsSince(start);

  start = Clock::now();
  const auto report = report::buildClassReport(scan.files, builtInBank());
  const std::size_t outputBytes =
      report::textReport(report).size() + report::csvReport(report).size() + report::htmlReport(report).size();
  const double reportMs = millisecondsSince(start);

  start = Clock::now();
  const auto huge = report::readResultFile(scores.path() / "HUGE.GN1");
  const double hugeMs = millisecondsSince(start);

  std::printf("result files read:          %zu (%zu skipped)\n", scan.files.size(), report.skipped.size());
  std::printf("scan and parse:             %.1f ms (%.1f us per file)\n", scanMs, scanMs * 1000.0 / static_cast<double>(scan.files.size()));
  std::printf("tables and three outputs:   %.1f ms (%zu bytes)\n", reportMs, outputBytes);
  std::printf("10 MB file turned away in:  %.3f ms (%s)\n", hugeMs, huge.problem.c_str());
  std::printf("peak memory:                %ld kB (%ld kB before reading)\n", peakKilobytes(), kilobytesBefore);
  return 0;
}
