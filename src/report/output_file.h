#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

namespace report {

// Writes a file whole or not at all: into a new file beside it, renamed over
// it once complete, so that a failure leaves any earlier file as it was and a
// link at the name is replaced, never written through. Gives the failure's
// words, or an empty text.
std::string writeWholeFile(const std::filesystem::path& file, const std::function<void(std::ostream&)>& write);

}  // namespace report
