#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace report {

// A host name's bytes as text that is safe to show anywhere: valid UTF-8, with
// every control character (C0, DEL, C1), every character that turns or breaks
// the text's direction or lines, and every byte that is not UTF-8 written as an
// escape (\x1B, \u009B, \x9B). A backslash is doubled, so that no name can pass
// for another's escape.
std::string visibleName(std::string_view bytes);
std::string visiblePath(const std::filesystem::path& path);

}  // namespace report
