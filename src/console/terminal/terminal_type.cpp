/*
 * Loads the terminfo entry TERM names, checks it for cursor addressing and frees it again.
 */
#include "console/terminal/terminal_type.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>

namespace console {

std::optional<std::string> terminalTypeProblem() {
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0') return "the terminal type is not set (TERM is empty)";
  int error = 0;
  // With a null error pointer setupterm would print its own message and exit the program.
  if (setupterm(nullptr, STDOUT_FILENO, &error) != OK)
    return std::string("the terminal type TERM=") + type + " is not known on this system";
  const char* placeCursor = tigetstr("cup");
  const bool canPlaceCursor = placeCursor != nullptr && placeCursor != reinterpret_cast<char*>(-1);
  // The string from tigetstr belongs to this entry, so placeCursor is tested first.
  del_curterm(cur_term);
  if (!canPlaceCursor) return std::string("the terminal type TERM=") + type + " cannot place the cursor";
  return std::nullopt;
}

}  // namespace console
