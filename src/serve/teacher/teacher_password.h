#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace serve {

// The teacher's password is kept only as a salted scrypt hash (OpenSSL's KDF),
// one line in the classroom's state folder:
//   velmora-scrypt N r p SALT HASH      (the salt and the hash in hex)
struct ScryptCost {
  std::uint64_t n = std::uint64_t{1} << 15;
  std::uint32_t r = 8;
  std::uint32_t p = 3;
};

inline constexpr std::size_t shortestPassword = 8;
inline constexpr std::size_t longestPassword = 1024;
inline constexpr const char* passwordFileName = "teacher-password";

// The kept line of a password, with a new random salt.
std::string hashPassword(std::string_view password, ScryptCost cost = {});
// Whether the password is the one a kept line was made from; false for a line
// that is damaged or asks for more than a server should spend.
bool passwordMatches(std::string_view password, std::string_view kept);

struct KeptPassword {
  std::optional<std::string> line;  // nullopt when no password has been set
  std::string error;                // the file is there but cannot be used
};

// The kept line in `folder`: never through a link, the owner's alone.
KeptPassword readKeptPassword(const std::filesystem::path& folder);
// Writes the line beside the old file and renames it over, mode 0600; "" or what failed.
std::string keepPassword(const std::filesystem::path& folder, const std::string& line);

}  // namespace serve
