#pragma once

#include <filesystem>

#include "exercise/item_set_reader.h"

namespace program {

// The set of items in the file `file`, checked as readItemSet() checks it; a
// file that cannot be read is one fault naming it.
exercise::ItemSetReading readItemSetFile(const std::filesystem::path& file);

// The refusal of a set in lines to show: the file, then each fault.
std::string refusalText(const std::filesystem::path& file, const exercise::ItemSetReading& reading);

}  // namespace program
