/*
 * Hands the arguments after the program's name to runClassroom(), whose result is the exit status.
 */
#include <string>
#include <vector>

#include "serve/classroom_program.h"

int main(int argc, char** argv) { return serve::runClassroom(std::vector<std::string>(argv + 1, argv + argc)); }
