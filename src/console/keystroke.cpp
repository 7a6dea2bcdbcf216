#include "console/keystroke.h"

namespace console {

std::string Keystroke::text() const {
  if (!isExtended()) return std::string(1, static_cast<char>(character));
  return std::string{'\0', static_cast<char>(scanCode)};
}

}  // namespace console
