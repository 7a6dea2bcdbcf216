/*
 * Makes, checks and stores the one line that stands for the teacher's password: scheme, three
 * scrypt costs, salt and hash, parted by spaces. hashPassword() makes such a line, keepPassword()
 * puts it in the state folder, readKeptPassword() fetches it again and passwordMatches() repeats
 * scrypt with the line's own salt and costs. Both readers go through parseLine(), so a line that
 * it refuses is neither returned nor matched.
 */
#include "serve/teacher_password.h"

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "console/guarded_file.h"

namespace serve {

namespace {

constexpr std::string_view scheme = "velmora-scrypt";
constexpr std::size_t saltBytes = 16;
constexpr std::size_t hashBytes = 32;
// A kept line asking for more than this is refused rather than computed.
constexpr std::uint64_t largestCostBytes = std::uint64_t{256} << 20;
constexpr std::size_t longestKeptLine = 512;

using Bytes = std::vector<unsigned char>;

struct KdfFree {
  void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
  void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};

// 128 r N bytes for scrypt's table, and some for its blocks.
std::uint64_t costBytes(const ScryptCost& cost) { return 128 * std::uint64_t{cost.r} * (cost.n + cost.p + 2); }

// scrypt needs N to be a power of two. The single bounds come before costBytes(), so its product
// cannot overflow. With r = 8 and p = 1, N = 131072 passes, but N = 262144 needs 1024 * 262147
// bytes, just over the 256 MiB allowed.
bool reasonable(const ScryptCost& cost) {
  const bool powerOfTwo = cost.n >= 2 && (cost.n & (cost.n - 1)) == 0;
  return powerOfTwo && cost.n <= (std::uint64_t{1} << 22) && cost.r >= 1 && cost.r <= 32 && cost.p >= 1 &&
         cost.p <= 16 && costBytes(cost) <= largestCostBytes;
}

// The cost is taken by value because the parameters below want pointers to fields that are not
// const.
std::optional<Bytes> scrypt(std::string_view password, const Bytes& salt, ScryptCost cost) {
  const std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "SCRYPT", nullptr));
  if (!kdf) return std::nullopt;
  const std::unique_ptr<EVP_KDF_CTX, KdfFree> context(EVP_KDF_CTX_new(kdf.get()));
  if (!context) return std::nullopt;
  // OpenSSL has a memory limit of its own, lower than ours by default; this one lies 1 MiB above
  // the largest cost reasonable() lets through.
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
    // from_chars stops at the first character that is no hex digit and still reports success if it
    // read one before it, so \"4g\" is caught only by the check of `end`.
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
  // Exactly six words: a seventh makes the line invalid, as a missing one does.
  if (!(words >> name >> parsed.cost.n >> parsed.cost.r >> parsed.cost.p >> salt >> hash) || (words >> rest))
    return std::nullopt;
  auto saltBytesRead = unhex(salt, saltBytes);
  auto hashBytesRead = unhex(hash, hashBytes);
  if (name != scheme || !reasonable(parsed.cost) || !saltBytesRead || !hashBytesRead) return std::nullopt;
  parsed.salt = std::move(*saltBytesRead);
  parsed.hash = std::move(*hashBytesRead);
  return parsed;
}

std::string problem(const std::filesystem::path& file, const std::string& what) {
  return "the teacher's password file " + file.string() + " " + what;
}

std::string failure(const std::filesystem::path& file, const char* what) {
  return problem(file, std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

// Throws where passwordMatches() would just say no. The salt is fresh each time, so the same
// password gives a different line at each call; the costs are written into the line, so lines made
// with other costs still match.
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
  // The length is checked before scrypt runs, so an overlong password costs no hashing.
  if (!parsed || password.size() > longestPassword) return false;
  const auto hash = scrypt(password, parsed->salt, parsed->cost);
  // CRYPTO_memcmp takes the same time wherever the first difference lies.
  return hash && CRYPTO_memcmp(hash->data(), parsed->hash.data(), hashBytes) == 0;
}

// Neither a line nor an error means that no password file exists; signIn() tells that apart from a
// file that is there but cannot be used.
KeptPassword readKeptPassword(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / passwordFileName;
  // O_NOFOLLOW makes a symbolic link fail with ELOOP, and O_NONBLOCK keeps the open from hanging
  // on a pipe without a writer. The checks below use the open descriptor, so they hold for the
  // very file that is read.
  const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) return {};
  if (fd < 0 && errno == ELOOP) return {std::nullopt, problem(file, "is a symbolic link")};
  if (fd < 0) return {std::nullopt, failure(file, "cannot be read")};
  KeptPassword kept;
  struct stat status {};
  char text[longestKeptLine + 1] = {};
  std::size_t got = 0;
  if (fstat(fd, &status) != 0) kept.error = failure(file, "cannot be read");
  else if (!S_ISREG(status.st_mode)) kept.error = problem(file, "is not a regular file");
  else if (status.st_uid != geteuid()) kept.error = problem(file, "belongs to another account");
  else if ((status.st_mode & 077) != 0) kept.error = problem(file, "may be read by others: make it mode 0600");
  else if (const int error = console::readUpTo(fd, text, sizeof text - 1, got); error != 0) {
    errno = error;
    kept.error = failure(file, "cannot be read");
  }
  close(fd);
  if (!kept.error.empty()) return kept;
  std::string_view line(text, got);
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (!parseLine(line)) return {std::nullopt, problem(file, "holds no password: set one with --set-teacher-password")};
  return {std::string(line), {}};
}

// Returns an empty string on success, else the error. The line goes into a new file in the same
// folder, which rename() then puts in place of the old one in one step: a reader finds the old
// line or the new one, never half of one.
std::string keepPassword(const std::filesystem::path& folder, const std::string& line) {
  const std::filesystem::path file = folder / passwordFileName;
  std::string pattern = (folder / (std::string(passwordFileName) + ".new-XXXXXX")).string();
  // mkstemp makes the file mode 0600, for this account alone.
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return failure(file, "cannot be written");
  const std::string text = line + "\n";
  const int failedWrite = console::writeAll(fd, text);
  if (failedWrite != 0) errno = failedWrite;
  const bool written = failedWrite == 0 && fsync(fd) == 0;
  // Saved because close() may change errno before the message is made.
  const int writeError = errno;
  const bool closed = close(fd) == 0;
  // The rename happens only after the write, fsync and close have all succeeded. The message is
  // made before unlink(), which may change errno too.
  if (!written || !closed || rename(pattern.c_str(), file.c_str()) != 0) {
    if (!written) errno = writeError;
    const std::string error = failure(file, "cannot be written");
    unlink(pattern.c_str());
    return error;
  }
  return "";
}

}  // namespace serve
