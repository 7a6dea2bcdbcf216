#pragma once

#include <string>
#include <string_view>

namespace serve {

// A JSON string literal of any bytes: quotes, backslashes and control
// characters escaped, and bytes that are not UTF-8 replaced, so that the
// result is always valid JSON.
std::string jsonString(std::string_view text);

}  // namespace serve
