#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace serve {

// A page's first message on its lesson's socket: "new" or "attach ID",
// either followed by " seat=PC07" when the page's address names its seat.
struct PageHello {
  // nullopt for "new".
  std::optional<std::string> attachId;
  // Empty when none was named, or one that is no seat.
  std::string seat;
};

// nullopt for a message that is neither; a seat that is no seat is left out, not refused.
std::optional<PageHello> readPageHello(std::string_view text);

// Letters, digits and dashes, 1 to 16 of them.
bool isSeat(std::string_view text);

}  // namespace serve
