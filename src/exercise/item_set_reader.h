#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "frame/item_set.h"

namespace exercise {

inline constexpr std::string_view itemSetExtension = ".items";
// A set of 99 long items is far smaller; anything bigger is not a set.
inline constexpr std::size_t itemSetBytesMost = 64 * 1024;
inline constexpr std::size_t titleLongest = 80;

struct ItemSetReading {
  frame::SharedItemSet set;         // null when the text was refused
  std::vector<std::string> faults;  // each "line N: ...", in line order
};

// Reads a set file's UTF-8 text: an optional first line "# Title", then an item
// a line, "SENTENCE WITH ..... GAP | TOP | BOTTOM | 1 or 2", blanks around the
// fields dropped; blank lines and other "#" lines are skipped. Each item must
// show on the question screen, the lanes and the completed sentence as the
// built-in items do; a set with any fault is refused whole.
ItemSetReading readItemSet(std::string_view text, std::string name);

// The set as a file's text that readItemSet() reads back as the same set.
std::string setFileText(const frame::ItemSet& set);

}  // namespace exercise
