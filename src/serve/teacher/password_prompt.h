#pragma once

#include <string>

namespace serve {

struct NewPassword {
  std::string password;
  std::string error;  // empty when a password was given
};

// A new password: at a terminal asked twice with the echo off, the prompts on
// `prompts`; otherwise the first line of `in`, so that a script can give it.
NewPassword readNewPassword(int in, int prompts);

}  // namespace serve
