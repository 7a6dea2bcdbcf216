/*
 * Supplies the teacher's token and compares a request's bearer token with it. Without a file, each
 * call gives a new random token; with one, the token is read from it, or made and written when the
 * file is missing, so that it outlasts a restart. Trouble with the file comes back as a text
 * beside an empty token, and bearerMatches accepts nothing against an empty token.
 */
#include "serve/teacher/teacher_token.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/host/guarded_file.h"

namespace serve {

namespace {

constexpr std::size_t tokenBytes = 32;
// Two hex digits for each byte: 64 characters.
constexpr std::size_t tokenLength = 2 * tokenBytes;

// Upper-case hex is refused, as is any other length.
bool looksLikeToken(std::string_view text) {
  return text.size() == tokenLength && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string problem(const std::filesystem::path& file, const std::string& what) {
  return "the token file " + file.string() + " " + what;
}

TokenResult makeKept(const std::filesystem::path& file) {
  const std::string token = console::randomHex(tokenBytes);
  // Never over a file that came meanwhile: a second server started beside this one keeps the token it made.
  const int error = console::writeWholeFile(file, token + "\n", {.ownerOnly = true, .keepExisting = true});
  if (error != 0) return {{}, problem(file, std::string("cannot be made: ") + std::strerror(error))};
  return {token, {}};
}

// A token kept before, or a new one made when there is none.
TokenResult readKept(const std::filesystem::path& file) {
  using Standing = console::OwnFileRead::Standing;
  // The 66 bytes are 64 for the token, one for its newline and one to spare.
  const console::OwnFileRead read = console::readOwnFile(file, tokenLength + 2);
  switch (read.standing) {
    case Standing::read: break;
    case Standing::missing: return makeKept(file);
    case Standing::symbolicLink: return {{}, problem(file, "is a symbolic link")};
    case Standing::unreadable: return {{}, problem(file, std::string("cannot be read: ") + std::strerror(read.error))};
    case Standing::notRegular: return {{}, problem(file, "is not a regular file")};
    case Standing::otherOwner: return {{}, problem(file, "belongs to another user")};
    case Standing::openToOthers: return {{}, problem(file, "may be read by others: make it mode 0600")};
  }
  std::string_view kept = read.bytes;
  // Only one newline is taken off; a second would make the length 65 and the token invalid.
  if (kept.ends_with('\n')) kept.remove_suffix(1);
  if (!looksLikeToken(kept)) return {{}, problem(file, "holds no token; remove it to have a new one made")};
  return {std::string(kept), {}};
}

}  // namespace

TokenResult teacherToken(const std::optional<std::filesystem::path>& file) {
  if (!file) return {console::randomHex(tokenBytes), {}};
  return readKept(*file);
}

bool bearerMatches(std::string_view authorization, std::string_view token) {
  constexpr std::string_view scheme = "Bearer ";
  // Without the test for an empty token, a header with nothing after "Bearer " would match one.
  if (!authorization.starts_with(scheme) || token.empty()) return false;
  const std::string_view given = authorization.substr(scheme.size());
  // Only the length may show; the bytes are compared in constant time.
  if (given.size() != token.size()) return false;
  return CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

}  // namespace serve
