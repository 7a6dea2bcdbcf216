#include "serve/journal/lesson_place.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace serve {

// Compared in a time that does not tell how much of the digests is the same.
bool LessonPlace::onDevice(std::string_view digest) const {
  return !device.empty() && device.size() == digest.size() &&
         CRYPTO_memcmp(device.data(), digest.data(), digest.size()) == 0;
}

std::string deviceDigest(std::string_view token) {
  constexpr std::string_view digits = "0123456789abcdef";
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
  std::string hex;
  for (const unsigned char byte : digest) {
    hex += digits[byte >> 4];
    hex += digits[byte & 15];
  }
  return hex;
}

}  // namespace serve
