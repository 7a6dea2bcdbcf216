#pragma once

#include <string>
#include <string_view>

namespace serve {

// Where a lesson's page is: the seat its address names (or none), where it connects from, and
// the device it is on: the digest of the device's token (none for a page that has none), so that
// the token itself is kept nowhere.
struct LessonPlace {
  std::string seat;
  std::string address;
  std::string device;

  bool known() const { return !seat.empty() || !address.empty() || !device.empty(); }
  // Whether the page is on the device of that digest; a page on no device is on none.
  bool onDevice(std::string_view digest) const;
  friend bool operator==(const LessonPlace&, const LessonPlace&) = default;
};

// How a device's token is kept: its SHA-256 in hex, which tells nothing of the token.
std::string deviceDigest(std::string_view token);

}  // namespace serve
