#pragma once

#include <optional>
#include <string>
#include <vector>

#include "console/web/browser_keys.h"

namespace serve {

class ServedLesson;

// The keys of the names, or the first name that is no key.
struct NamedKeys {
  std::vector<console::web::BrowserKey> keys;
  std::optional<std::string> noKey;
};

NamedKeys keysNamed(const std::vector<std::string>& names);

// The one way a key from a page reaches a lesson, from the student's page or the
// teacher's, as at the keyboard: a letter the code page lacks, or a key beyond
// what the lesson can take, is lost. True when the lesson took it.
bool deliverKey(ServedLesson& lesson, const console::web::BrowserKey& key);

// The keys in order; how many the lesson took.
int deliverKeys(ServedLesson& lesson, const std::vector<console::web::BrowserKey>& keys);

}  // namespace serve
