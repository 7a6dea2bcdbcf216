/*
 * Turns a password into one line of text that holds its scrypt cost, salt and hash, checks a
 * password against such a line, and reads or writes the line in a folder. A check parses the line
 * first, then repeats the derivation with the cost and salt found there, so lines made at another
 * cost still match while it is within bounds. Hashing keeps to the same bounds, so it makes no
 * line that parsing would refuse for its cost. Failures come back as values, except from hashing,
 * which throws.
 */
#include "serve/teacher/teacher_password.h"

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "console/host/guarded_file.h"

namespace serve {

namespace {

constexpr std::string_view scheme = "velmora-scrypt";
constexpr std::size_t saltBytes = 16;
constexpr std::size_t hashBytes = 32;
// A kept line asking for more than this is refused rather than computed.
constexpr std::uint64_t largestCostBytes = std::uint64_t{256} << 20;
// A line at the default cost takes 122 characters, so this leaves ample room for larger numbers.
constexpr std::size_t longestKeptLine = 512;

using Bytes = std::vector<unsigned char>;

struct KdfFree {
  void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
  void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};

// 128 r N bytes for scrypt's table, and some for its blocks.
std::uint64_t costBytes(const ScryptCost& cost) { return 128 * std::uint64_t{cost.r} * (cost.n + cost.p + 2); }

// Scrypt needs N to be a power of two above 1. The limits on n, r and p are tested before
// costBytes, so its product cannot overflow. With r = 8 and p = 3, N = 32768 costs about 32 MiB
// and passes; N = 262144 comes just over 256 MiB and is refused.
bool reasonable(const ScryptCost& cost) {
  const bool powerOfTwo = cost.n >= 2 && (cost.n & (cost.n - 1)) == 0;
  return powerOfTwo && cost.n <= (std::uint64_t{1} << 22) && cost.r >= 1 && cost.r <= 32 && cost.p >= 1 &&
         cost.p <= 16 && costBytes(cost) <= largestCostBytes;
}

std::optional<Bytes> scrypt(std::string_view password, const Bytes& salt, ScryptCost cost) {
  const std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "SCRYPT", nullptr));
  if (!kdf) return std::nullopt;
  const std::unique_ptr<EVP_KDF_CTX, KdfFree> context(EVP_KDF_CTX_new(kdf.get()));
  if (!context) return std::nullopt;
  // OpenSSL refuses a derivation that needs more memory than this, so the limit lies 1 MiB above
  // the largest cost that reasonable() lets through. The parameters below point at maxmem and at
  // the fields of cost, which must therefore live until the derivation is done.
  std::uint64_t maxmem = largestCostBytes + (std::uint64_t{1} << 20);
  // OpenSSL takes the password and the salt by pointer and reads them only.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(password.data()), password.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(salt.data()), salt.size()),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &cost.n),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &cost.r),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &cost.p),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &maxmem),
      OSSL_PARAM_construct_end(),
  };
  Bytes hash(hashBytes);
  if (EVP_KDF_derive(context.get(), hash.data(), hash.size(), params) != 1) return std::nullopt;
  return hash;
}

std::string hex(const Bytes& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text.push_back(digits[byte >> 4]);
    text.push_back(digits[byte & 15]);
  }
  return text;
}

std::optional<Bytes> unhex(std::string_view text, std::size_t size) {
  if (text.size() != 2 * size) return std::nullopt;
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    // The end is checked as well as the error, because from_chars stops quietly at the first bad
    // character: "4g" gives 4 with the end one short.
    const auto [end, error] = std::from_chars(text.data() + 2 * i, text.data() + 2 * i + 2, bytes[i], 16);
    if (error != std::errc{} || end != text.data() + 2 * i + 2) return std::nullopt;
  }
  return bytes;
}

struct ParsedLine {
  ScryptCost cost;
  Bytes salt;
  Bytes hash;
};

std::optional<ParsedLine> parseLine(std::string_view kept) {
  std::istringstream words{std::string(kept)};
  std::string name, salt, hash, rest;
  ParsedLine parsed;
  // Exactly six words are wanted: if a seventh can be read, the line is refused.
  if (!(words >> name >> parsed.cost.n >> parsed.cost.r >> parsed.cost.p >> salt >> hash) || (words >> rest))
    return std::nullopt;
  auto saltBytesRead = unhex(salt, saltBytes);
  auto hashBytesRead = unhex(hash, hashBytes);
  // The cost is judged here, before any hashing, so a line with a huge N is turned away without
  // spending the memory.
  if (name != scheme || !reasonable(parsed.cost) || !saltBytesRead || !hashBytesRead) return std::nullopt;
  parsed.salt = std::move(*saltBytesRead);
  parsed.hash = std::move(*hashBytesRead);
  return parsed;
}

std::string problem(const std::filesystem::path& file, const std::string& what) {
  return "the teacher's password file " + file.string() + " " + what;
}

// Takes its reason from errno, so a caller holding an error number puts it there first.
std::string failure(const std::filesystem::path& file, const char* what) {
  return problem(file, std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

// The password must not be longer than longestPassword, as passwordMatches refuses such a one
// before it looks at the hash. Every call draws a new salt, so the same password gives a different
// line each time.
std::string hashPassword(std::string_view password, ScryptCost cost) {
  if (!reasonable(cost)) throw std::invalid_argument("an scrypt cost out of bounds");
  Bytes salt(saltBytes);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1) throw std::runtime_error("no random salt");
  const auto hash = scrypt(password, salt, cost);
  if (!hash) throw std::runtime_error("scrypt failed");
  return std::string(scheme) + " " + std::to_string(cost.n) + " " + std::to_string(cost.r) + " " +
         std::to_string(cost.p) + " " + hex(salt) + " " + hex(*hash);
}

bool passwordMatches(std::string_view password, std::string_view kept) {
  const auto parsed = parseLine(kept);
  if (!parsed || password.size() > longestPassword) return false;
  const auto hash = scrypt(password, parsed->salt, parsed->cost);
  // Both hashes are hashBytes long, since unhex accepts no other size; the comparison takes the
  // same time wherever they differ.
  return hash && CRYPTO_memcmp(hash->data(), parsed->hash.data(), hashBytes) == 0;
}

KeptPassword readKeptPassword(const std::filesystem::path& folder) {
  using Standing = console::OwnFileRead::Standing;
  const std::filesystem::path file = folder / passwordFileName;
  const console::OwnFileRead read = console::readOwnFile(file, longestKeptLine);
  switch (read.standing) {
    case Standing::read: break;
    // With neither a line nor an error, the caller can tell that no password is set from a file
    // that cannot be used.
    case Standing::missing: return {};
    case Standing::symbolicLink: return {std::nullopt, problem(file, "is a symbolic link")};
    case Standing::unreadable: errno = read.error; return {std::nullopt, failure(file, "cannot be read")};
    case Standing::notRegular: return {std::nullopt, problem(file, "is not a regular file")};
    case Standing::otherOwner: return {std::nullopt, problem(file, "belongs to another account")};
    case Standing::openToOthers: return {std::nullopt, problem(file, "may be read by others: make it mode 0600")};
  }
  std::string_view line = read.bytes;
  if (line.ends_with('\n')) line.remove_suffix(1);
  // The line is parsed only to test it and then returned as text, which passwordMatches parses
  // again.
  if (!parseLine(line)) return {std::nullopt, problem(file, "holds no password: set one with --set-teacher-password")};
  return {std::string(line), {}};
}

std::string keepPassword(const std::filesystem::path& folder, const std::string& line) {
  const std::filesystem::path file = folder / passwordFileName;
  // The newline added here is the one readKeptPassword takes off. The result is an error number, 0
  // for success.
  const int error = console::writeWholeFile(file, line + "\n", {.ownerOnly = true});
  if (error == 0) return "";
  errno = error;
  return failure(file, "cannot be written");
}

}  // namespace serve
