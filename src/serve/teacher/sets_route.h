#pragma once

#include <optional>
#include <string_view>

#include "console/text_grid.h"
#include "serve/http/http_reply.h"
#include "serve/lessons/item_shelf.h"

namespace serve {

inline constexpr std::string_view setsPath = "/teacher/sets";

// The classroom's sets of items on the teacher's wall:
//   GET  /teacher/sets                       the sets and the one the next lessons play
//   POST /teacher/sets/choice {"name":N}     the set of the next lessons ("" the built-in table)
//   POST /teacher/sets?name=N  (the text)    a set added, or each fault of it by line (422)
//   GET  /teacher/sets/preview?name=N&item=I the question screen of an item, as the student sees it
class SetsRoute {
 public:
  explicit SetsRoute(ItemShelf* shelf) : shelf_(shelf) {}
  // The answer to a path under /teacher/sets; nullopt for any other path.
  std::optional<Response> answer(const Request& request, std::string_view path) const;

 private:
  ItemShelf* const shelf_;
};

// Whether a request to `path` may bring a body as long as a set of items.
inline bool takesASet(std::string_view path) { return path == setsPath; }

// Item `item`'s question screen at its first step, as the student sees it (but
// for the name in the header: none, with a score of 0); nothing for an item the
// set has not. Null `set`: the built-in table.
std::optional<console::TextGrid> questionPreview(const frame::ItemSet* set, int item);

}  // namespace serve
