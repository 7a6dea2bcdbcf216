/*
 * Provides the teacher's token and compares it with a request's authorization text. Without a
 * file, teacherToken makes a random token on each call; with one, it reads the kept token, or
 * creates the file if none exists. A result carries either a token or the text of a problem, with
 * the other left empty.
 */
#include "serve/teacher_token.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/guarded_file.h"

namespace serve {

namespace {

constexpr std::size_t tokenBytes = 32;
constexpr std::size_t tokenLength = 2 * tokenBytes;

// Only lowercase hex digits pass, exactly 64 of them.
bool looksLikeToken(std::string_view text) {
  return text.size() == tokenLength && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::string problem(const std::filesystem::path& file, const std::string& what) {
  return "the token file " + file.string() + " " + what;
}

// The checks look at the open descriptor, not the path, so the file checked is the file read. The
// caller closes `fd`.
TokenResult readKept(int fd, const std::filesystem::path& file) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return {{}, problem(file, std::string("cannot be read: ") + std::strerror(errno))};
  if (!S_ISREG(status.st_mode)) return {{}, problem(file, "is not a regular file")};
  if (status.st_uid != geteuid()) return {{}, problem(file, "belongs to another user")};
  // Any right for group or others refuses the file: 0640 & 077 leaves 040, while 0600 and 0400
  // leave 0.
  if ((status.st_mode & 077) != 0) return {{}, problem(file, "may be read by others: make it mode 0600")};
  // Room for 64 digits, a newline and one byte more, so that a longer file fails the length check
  // instead of being cut to fit.
  char text[tokenLength + 2] = {};
  std::size_t got = 0;
  console::readUpTo(fd, text, sizeof text, got);
  std::string_view kept(text, got);
  if (kept.ends_with('\n')) kept.remove_suffix(1);
  if (!looksLikeToken(kept)) return {{}, problem(file, "holds no token; remove it to have a new one made")};
  return {std::string(kept), {}};
}

TokenResult makeKept(const std::filesystem::path& file) {
  // O_EXCL makes this fail if the file has appeared since the caller looked, rather than overwrite
  // another token.
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {{}, problem(file, std::string("cannot be made: ") + std::strerror(errno))};
  const std::string token = console::randomHex(tokenBytes);
  const std::string line = token + "\n";
  const bool written = console::writeAll(fd, line) == 0;
  // A write error may show only at close, so both results count; a half-written file is removed,
  // or the next start would refuse it.
  const bool closed = close(fd) == 0;
  if (!written || !closed) {
    unlink(file.c_str());
    return {{}, problem(file, "cannot be written")};
  }
  return {token, {}};
}

}  // namespace

TokenResult teacherToken(const std::optional<std::filesystem::path>& file) {
  if (!file) return {console::randomHex(tokenBytes), {}};
  // O_NONBLOCK keeps a FIFO from blocking the open; readKept then refuses it as no regular file.
  const int fd = open(file->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) return makeKept(*file);
  if (fd < 0 && errno == ELOOP) return {{}, problem(*file, "is a symbolic link")};
  if (fd < 0) return {{}, problem(*file, std::string("cannot be read: ") + std::strerror(errno))};
  TokenResult kept = readKept(fd, *file);
  close(fd);
  return kept;
}

bool bearerMatches(std::string_view authorization, std::string_view token) {
  constexpr std::string_view scheme = "Bearer ";
  // An empty token matches nothing, not even an empty bearer value.
  if (!authorization.starts_with(scheme) || token.empty()) return false;
  const std::string_view given = authorization.substr(scheme.size());
  // Only the length may show; the bytes are compared in constant time.
  if (given.size() != token.size()) return false;
  return CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

}  // namespace serve
