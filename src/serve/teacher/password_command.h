#pragma once

#include <filesystem>

namespace serve {

// velmora-serve --set-teacher-password: asks for the new password and keeps
// its hash in the classroom's state folder; the running server takes it at the
// next sign-in. The exit status: 0 kept, 1 not.
int setTeacherPassword(const std::filesystem::path& stateFolder);

}  // namespace serve
