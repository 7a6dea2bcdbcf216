// Figures for the class report: the real program over classes of 1 000, 10 000
// and 100 000 result files, side by side, and a 10 MB file that must cost
// neither time nor memory.
//   velmora-report-bench build/velmora-report
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "report/result_folders.h"
#include "report_fixtures.h"

namespace {

namespace fs = std::filesystem;
using namespace report_test;
using Clock = std::chrono::steady_clock;

// Each class size must divide by this, since the files are shared out evenly: 1000 files make 100
// in each of 10 folders.
constexpr int weeks = 10;
constexpr int classSizes[] = {1000, 10000, 100000};
// Kept odd, so the middle run after sorting is a true median: index 1 of 3.
constexpr int runs = 3;
// The goals are also written out in the printed rows of main, so a change here needs the same
// change in those texts.
constexpr double timeGoalSeconds = 2.0;
constexpr double memoryGoalMegabytes = 64.0;

struct Figures {
  double milliseconds = 0;
  double peakMegabytes = 0;
  std::uintmax_t outputBytes = 0;
  int status = 0;
};

// One run of the program, its standard output thrown away; the slowest part of
// the run is the program's own, measured from outside.
Figures runOnce(const std::string& program, const std::vector<std::string>& arguments) {
  // execv wants pointers to non-const characters and a null pointer at the end. The pointers lead
  // into the caller's strings, which must stay unchanged until the child has started.
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t child = fork();
  // The child only redirects its output and becomes the program. If that fails it leaves through
  // _exit, which does not flush the parent's buffered output a second time; 127 is the status a
  // shell gives for a command not found.
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // Waits for this child and returns its own usage. The totals for all children would carry the
  // largest peak of earlier runs into later ones.
  wait4(child, &status, 0, &usage);
  Figures figures;
  // Taken once the child has ended, so starting and closing the process are part of the time.
  figures.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  // Linux gives the peak in kilobytes.
  figures.peakMegabytes = static_cast<double>(usage.ru_maxrss) / 1024.0;
  // A run ended by a signal gets 128 plus its number, so signal 9 becomes 137 and cannot be
  // mistaken for success.
  figures.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return figures;
}

std::uintmax_t bytesUnder(const fs::path& folder) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

// The median time and the largest peak of a few runs.
Figures measure(const std::string& program, int files) {
  TempFolder root;
  const auto folders = writeWeeklyFolders(root.path() / "class", weeks, files / weeks);
  // Each run writes new outputs: replacing a file can cost the file system a flush, which is not the report's.
  const auto outputs = [&](int run) { return root.path() / ("run" + std::to_string(run)); };
  std::vector<Figures> all;
  for (int run = 0; run < runs; ++run) {
    // The options come first and the folders follow, so the command line has the same shape at
    // every class size.
    std::vector<std::string> arguments = {"--sort", "need", "--html", (outputs(run) / "class.html").string(), "--csv",
                                          (outputs(run) / "csv").string()};
    for (const fs::path& folder : folders) arguments.push_back(folder.string());
    fs::create_directory(outputs(run));
    all.push_back(runOnce(program, arguments));
  }
  std::sort(all.begin(), all.end(), [](const Figures& a, const Figures& b) { return a.milliseconds < b.milliseconds; });
  // The time is that of the middle run. The loop then raises the peak and the status to the
  // highest of all runs, so one failed or hungry run shows even when the median run was fine.
  Figures figures = all[runs / 2];
  for (const Figures& run : all) {
    figures.peakMegabytes = std::max(figures.peakMegabytes, run.peakMegabytes);
    figures.status = std::max(figures.status, run.status);
  }
  // The runs write the same outputs, so the first one stands for all. It is measured while the
  // temporary folder is still in scope.
  figures.outputBytes = bytesUnder(outputs(0));
  return figures;
}

void printRow(const char* label, const std::vector<Figures>& figures, double (*value)(const Figures&),
              const char* unit, const char* goal) {
  // A label of 28 columns and figures of 13 + 1 + 3 = 17 match the widths of the heading printed
  // in main; change them together.
  std::printf("%-28s", label);
  for (const Figures& f : figures) std::printf("%13.1f %-3s", value(f), unit);
  std::printf("  %s\n", goal);
}

double hugeFileMilliseconds(std::string& problem) {
  TempFolder folder;
  const fs::path file = folder.path() / "HUGE.GN1";
  {
    std::ofstream huge(file, std::ios::binary);
    // Begins as a real lesson, so the file cannot be refused for its first line. One byte written
    // at the last position brings it to 10485760 bytes, and the gap reads as zeros.
    huge << resultFileBytes(lessonState(finishedLesson));
    huge.seekp(10 * 1024 * 1024 - 1);
    huge.put('\n');
  }
  // The inner block has closed the stream by now, so the file is complete and writing it is not
  // timed.
  const auto start = Clock::now();
  problem = report::readResultFile(file).problem;
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velmora-report-bench PATH-TO-velmora-report\n");
    return 2;
  }
  std::vector<Figures> figures;
  for (const int files : classSizes) figures.push_back(measure(argv[1], files));

  std::printf("\nClass report: the real program over %d weekly folders, with --sort need, --html and --csv;\n"
              "median of %d runs, file cache warm, standard output to /dev/null.\n\n",
              weeks, runs);
  std::printf("%-28s", "result files");
  for (const int files : classSizes) std::printf("%17d", files);
  std::printf("  goal\n");
  printRow("time", figures, [](const Figures& f) { return f.milliseconds; }, "ms", "< 2000 ms at 100 000 files");
  std::vector<double> perFile;
  // Milliseconds times 1000 over the files gives microseconds each: 2000 ms for 100000 files would
  // be 20.
  for (std::size_t i = 0; i < figures.size(); ++i) perFile.push_back(figures[i].milliseconds * 1000.0 / classSizes[i]);
  std::printf("%-28s", "time per file");
  for (const double us : perFile) std::printf("%13.1f %-3s", us, "us");
  std::printf("  flat\n");
  printRow("peak memory", figures, [](const Figures& f) { return f.peakMegabytes; }, "MB", "< 64 MB at 100 000 files");
  printRow("page and CSV files written", figures,
           [](const Figures& f) { return static_cast<double>(f.outputBytes) / 1e6; }, "MB", "");
  std::string problem;
  const double huge = hugeFileMilliseconds(problem);
  std::printf("%-28s%13.3f ms   (%s)\n", "10 MB file turned away in", huge, problem.c_str());

  const Figures& largest = figures.back();
  // Flat: a larger class costs no more per file than a small one, within half as much again.
  const bool flat = perFile.back() <= 1.5 * *std::min_element(perFile.begin(), perFile.end());
  // The time, memory and status goals look at the largest class alone; the flat check compares its
  // cost per file with the cheapest size, so 12 us against 8 us just passes.
  const bool met = largest.status == 0 && largest.milliseconds < timeGoalSeconds * 1000.0 &&
                   largest.peakMegabytes < memoryGoalMegabytes && flat;
  std::printf("\ngoals %s\n", met ? "met" : "NOT met");
  // Printed for every class size, since the goals above look only at the status of the largest.
  // The program itself ends with 0 either way, so the outcome is read from these lines.
  for (const Figures& f : figures) {
    if (f.status != 0) std::printf("a run ended with status %d\n", f.status);
  }
  return 0;
}
