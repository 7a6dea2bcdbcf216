#pragma once

#include <string>

namespace console {

// The one-line request shown instead of the grid while the terminal is too small:
// the longest wording that fits in the given width.
std::string sizeNotice(int columns, int rows);

}  // namespace console
