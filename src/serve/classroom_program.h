#pragma once

#include <string>
#include <vector>

namespace serve {

// The whole program: options, drive check, token, server, signals; returns the exit status.
int runClassroom(const std::vector<std::string>& arguments);

}  // namespace serve
