// Writes a class's weekly folders of result files with the lesson's own writer:
//   velmora-report-class ROOT WEEKS STUDENTS
// and prints the folders made, one a line.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "report_fixtures.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: velmora-report-class ROOT WEEKS STUDENTS\n");
    return 2;
  }
  for (const auto& folder : report_test::writeWeeklyFolders(argv[1], std::atoi(argv[2]), std::atoi(argv[3])))
    std::printf("%s\n", folder.c_str());
  return 0;
}
