/*
 * Runs the report on the command line's arguments and returns its status to the shell.
 */
#include <iostream>
#include <string>
#include <vector>

#include "report/report_program.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  return report::runReport(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr,
                           report::timeNowText());
}
