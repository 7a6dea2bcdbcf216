/*
 * Reads a new teacher's password from standard input, hashes it and keeps only the hash line in
 * the state folder. A failure to read or keep it goes to standard error with status 1.
 */
#include "serve/teacher/password_command.h"

#include <openssl/crypto.h>
#include <unistd.h>

#include <iostream>

#include "serve/teacher/password_prompt.h"
#include "serve/teacher/teacher_password.h"

namespace serve {

int setTeacherPassword(const std::filesystem::path& stateFolder) {
  NewPassword given = readNewPassword(STDIN_FILENO, STDERR_FILENO);
  if (!given.error.empty()) {
    std::cerr << "velmora-serve: " << given.error << "; the teacher's password stays as it was\n";
    return 1;
  }
  const std::string line = hashPassword(given.password);
  // The plain text is overwritten once the hash exists; a compiler may drop an ordinary memset
  // here.
  OPENSSL_cleanse(given.password.data(), given.password.size());
  if (const std::string error = keepPassword(stateFolder, line); !error.empty()) {
    std::cerr << "velmora-serve: " << error << "\n";
    return 1;
  }
  std::cout << "velmora-serve: the teacher's password is kept in " << (stateFolder / passwordFileName).string()
            << "; the teacher signs in with it on the teacher's page\n";
  return 0;
}

}  // namespace serve
