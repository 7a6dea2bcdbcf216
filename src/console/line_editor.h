#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/keystroke.h"
#include "console/text_grid.h"

namespace console {

// The editing of one line input on the grid: echo, Backspace or Left, Esc, Enter.
// Pure: it is fed keystrokes and changes only the grid.
class LineEditor {
 public:
  static constexpr std::size_t maxLength = 255;

  explicit LineEditor(TextGrid& grid) : grid_(grid) {}

  // Returns true when the key was Enter: the line is done and its row ended.
  bool feed(Keystroke key);
  const std::string& text() const { return text_; }

 private:
  struct EchoCell {
    int row;
    int column;
    std::uint64_t scrollsBefore;
  };

  void type(unsigned char c);
  void eraseLast();

  TextGrid& grid_;
  std::string text_;
  std::vector<EchoCell> echo_;
};

// The value of a typed line: leading blanks skipped, then up to the first comma,
// or, for a field that starts with a double quote, up to its closing quote.
std::string fieldValue(std::string_view line);

}  // namespace console
