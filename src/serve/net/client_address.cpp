/*
 * Works out which address a request counts against and turns it into a text key. Both
 * clientAddress() and addressKey() pass addresses through plainAddress() first, so an IPv4 client
 * has one form whichever way it came.
 */
#include "serve/net/client_address.h"

#include <algorithm>
#include <boost/beast/core/string.hpp>

namespace serve {

namespace ip = boost::asio::ip;

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The last entry of the last X-Forwarded-For line: what the nearest proxy appended.
std::string_view lastForwarded(const Request& request) {
  std::string_view last;
  for (const auto& field : request) {
    if (boost::beast::iequals(field.name_string(), "X-Forwarded-For")) last = field.value();
  }
  // Without a comma the whole value is taken; "a, b" gives "b", and no header gives an empty text.
  const std::size_t comma = last.rfind(',');
  return trimmed(comma == std::string_view::npos ? last : last.substr(comma + 1));
}

}  // namespace

ip::address plainAddress(const ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped())
    return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  return address;
}

std::string addressKey(const ip::address& address) {
  const ip::address plain = plainAddress(address);
  if (plain.is_v4()) return plain.to_string();
  ip::address_v6::bytes_type bytes = plain.to_v6().to_bytes();
  // Clears the last 8 of the 16 bytes, so hosts that differ only there share one key.
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return ip::address_v6(bytes).to_string() + "/64";
}

ip::address clientAddress(const ip::address& peer, const Request& request, const std::vector<ip::address>& trustedProxies) {
  const ip::address from = plainAddress(peer);
  // The peer is compared in its plain form, so an IPv4 proxy matches only if listed as IPv4.
  if (std::find(trustedProxies.begin(), trustedProxies.end(), from) == trustedProxies.end()) return from;
  boost::system::error_code error;
  // An empty or malformed entry sets the error instead of throwing, and the proxy's own address is
  // used.
  const ip::address forwarded = ip::make_address(std::string(lastForwarded(request)), error);
  return error ? from : plainAddress(forwarded);
}

}  // namespace serve
