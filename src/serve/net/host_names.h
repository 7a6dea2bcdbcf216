#pragma once

#include <boost/asio/ip/address.hpp>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace serve {

// The host of an absolute http:// or https:// URL (lowercase, an IPv6 address
// without its brackets); nothing for anything else, a user, a query or a fragment included.
std::optional<std::string> hostOfUrl(std::string_view url);

// The host a Host header names, without its port, lowercase, without a closing dot.
std::string hostOfHeader(std::string_view header);

// The names a request may reach the server by. A page of another site whose
// name was pointed at this machine (DNS rebinding) sends its own name as the
// Host and is refused: the address listened on, `localhost`, the machine's host
// names and the names given (the public address, --allow-host). Listening on
// every address, every address of the machine's interfaces counts, as they are now.
class OwnNames {
 public:
  OwnNames(const boost::asio::ip::address& listen, const std::vector<std::string>& given);

  bool holds(std::string_view hostHeader);

 private:
  bool ownAddress(const boost::asio::ip::address& address);

  const boost::asio::ip::address listen_;
  std::set<std::string, std::less<>> names_;
  std::mutex mutex_;
  std::set<boost::asio::ip::address> interfaces_;
  std::chrono::steady_clock::time_point lookedAt_{};
};

}  // namespace serve
