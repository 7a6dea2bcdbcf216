#pragma once

#include <optional>
#include <string>

namespace console {

// Why the terminal named by TERM cannot show the lesson, if so: an unknown type,
// or one that cannot place the cursor.
std::optional<std::string> terminalTypeProblem();

}  // namespace console
