#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace serve {

struct TokenResult {
  std::string token;
  std::string error;  // empty when the token is good
};

// A new token each start, or the one kept in `file` (made, mode 0600, when missing).
// A kept file must be the owner's alone and hold a token; it is never followed through a link.
TokenResult teacherToken(const std::optional<std::filesystem::path>& file);

// The Authorization header's bearer token against the teacher's, in constant time.
bool bearerMatches(std::string_view authorization, std::string_view token);

}  // namespace serve
