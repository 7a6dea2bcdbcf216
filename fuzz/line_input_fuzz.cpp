// Any keystrokes typed into line inputs that start anywhere on the grid.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "console/line_editor.h"
#include "console/text_grid.h"

namespace {

using namespace console;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

void checkGrid(const TextGrid& grid) {
  require(grid.cursorRow() >= 1 && grid.cursorRow() <= gridRows);
  require(grid.cursorColumn() >= 1 && grid.cursorColumn() <= gridColumns + 1);
}

void checkLine(const std::string& line) {
  require(line.size() <= LineEditor::maxLength);
  for (char c : line) require(static_cast<unsigned char>(c) >= 32 && c != 0x7F);
  const std::string value = fieldValue(line);
  require(line.find(value) != std::string::npos);
  if (line.find('"') == std::string::npos) require(value.find(',') == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  TextGrid grid;
  // The first two bytes place the cursor, so that echo, wrap and scroll meet the grid's edges.
  grid.locate(data[0] % gridRows + 1, data[1] % gridColumns + 1);
  std::optional<LineEditor> editor;
  editor.emplace(grid);
  // Each byte is a keystroke; 0 and the byte after it are a key without a character.
  for (std::size_t i = 2; i < size; ++i) {
    const Keystroke key = data[i] != 0 || i + 1 == size ? Keystroke::of(data[i]) : Keystroke::extended(data[++i]);
    if (editor->feed(key)) {
      checkLine(editor->text());
      editor.emplace(grid);
    }
    checkGrid(grid);
  }
  checkLine(editor->text());
  return 0;
}
