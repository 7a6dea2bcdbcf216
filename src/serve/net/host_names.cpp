/*
 * Decides whether the host a request asks for is one of the server's own, and reads hosts out of
 * URLs and Host headers. The constructor of OwnNames gathers the accepted names, and holds()
 * reduces each header with hostOfHeader to the same lowercase form before comparing. A host that
 * parses as an address goes to ownAddress, which compares addresses rather than spellings where it
 * can; other hosts are looked up as names. hostOfUrl stands apart and is strict, returning nothing
 * for a malformed URL, while hostOfHeader returns some text for whatever it gets.
 */
#include "serve/net/host_names.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "serve/net/client_address.h"

namespace serve {

namespace ip = boost::asio::ip;

namespace {

// Interfaces looked up again at most this often, for an address the machine was given later.
constexpr auto interfacesLookedUpEvery = std::chrono::seconds(5);

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
  // plain char may hold.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

std::string withoutClosingDot(std::string name) {
  if (name.ends_with('.')) name.pop_back();
  return name;
}

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool nameCharacters(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
  });
}

std::optional<ip::address> addressIn(std::string_view host) {
  boost::system::error_code error;
  const ip::address address = ip::make_address(std::string(host), error);
  if (error) return std::nullopt;
  return plainAddress(address);
}

std::set<ip::address> interfaceAddresses() {
  std::set<ip::address> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr) continue;
    if (entry->ifa_addr->sa_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      // The address arrives in network byte order, while address_v4 takes its number in host
      // order.
      addresses.insert(ip::address_v4(ntohl(v4->sin_addr.s_addr)));
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      ip::address_v6::bytes_type bytes;
      std::copy(std::begin(v6->sin6_addr.s6_addr), std::end(v6->sin6_addr.s6_addr), bytes.begin());
      // Comparing IPv6 addresses includes the scope id, so each goes in both with its scope and
      // without: a host written without a zone would otherwise not match a link-local address.
      addresses.insert(ip::address_v6(bytes, v6->sin6_scope_id));
      addresses.insert(ip::address_v6(bytes));
    }
  }
  freeifaddrs(list);
  return addresses;
}

}  // namespace

std::optional<std::string> hostOfUrl(std::string_view url) {
  // Stays empty unless a scheme matches, so an unknown scheme and a URL with nothing after its
  // scheme are refused by the same test.
  std::string_view rest;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (lowerCase(url.substr(0, scheme.size())) == scheme) rest = url.substr(scheme.size());
  }
  if (rest.empty() || rest.find_first_of("?#@ \t\\") != std::string_view::npos) return std::nullopt;
  const std::string_view authority = rest.substr(0, rest.find('/'));
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return std::nullopt;
    if (!after.empty()) port = after.substr(1);
    const auto address = addressIn(host);
    if (!address || !address->is_v6()) return std::nullopt;
  } else {
    const std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      if (port.empty()) return std::nullopt;
    }
    if (!nameCharacters(host)) return std::nullopt;
  }
  // The length is tested before std::stoi, which would throw on a number too large for an int:
  // 65535 passes, 65536 and 123456 do not.
  if (!port.empty() && (!allDigits(port) || port.size() > 5 || std::stoi(std::string(port)) > 65535)) return std::nullopt;
  // Catches "[::1]:", whose empty port passed the test above as if there were none.
  if (authority.ends_with(':')) return std::nullopt;
  return withoutClosingDot(lowerCase(host));
}

std::string hostOfHeader(std::string_view header) {
  while (!header.empty() && header.back() == ' ') header.remove_suffix(1);
  while (!header.empty() && header.front() == ' ') header.remove_prefix(1);
  if (header.starts_with('[')) {
    const std::size_t close = header.find(']');
    // For "[::1]:8080" the bracket closes at 4, so three characters are taken: "::1". Without a
    // closing bracket, all the rest is taken.
    return lowerCase(header.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  return withoutClosingDot(lowerCase(header.substr(0, header.find(':'))));
}

OwnNames::OwnNames(const ip::address& listen, const std::vector<std::string>& given) : listen_(plainAddress(listen)) {
  names_.insert("localhost");
  char name[256] = {};
  // One byte less than the buffer is offered, so a name cut short still ends in a zero.
  if (gethostname(name, sizeof name - 1) == 0 && name[0] != '\0') {
    const std::string host = withoutClosingDot(lowerCase(name));
    names_.insert(host);
    // The short name students type, of a machine named with its domain.
    names_.insert(host.substr(0, host.find('.')));
  }
  for (const std::string& each : given) names_.insert(withoutClosingDot(lowerCase(each)));
  if (listen_.is_unspecified()) {
    interfaces_ = interfaceAddresses();
    lookedAt_ = std::chrono::steady_clock::now();
  }
}

bool OwnNames::holds(std::string_view hostHeader) {
  const std::string host = hostOfHeader(hostHeader);
  // Comes before the lookup, so an empty host is refused even if an empty name was given.
  if (host.empty()) return false;
  if (const auto address = addressIn(host)) return ownAddress(*address);
  return names_.contains(host);
}

bool OwnNames::ownAddress(const ip::address& address) {
  if (address == listen_ || names_.contains(address.to_string())) return true;
  if (!listen_.is_unspecified()) return false;
  // Guards interfaces_ and lookedAt_ alone; listen_ and names_ do not change after construction
  // and are read without it.
  std::lock_guard lock(mutex_);
  if (interfaces_.contains(address)) return true;
  const auto now = std::chrono::steady_clock::now();
  // With a lookup at second 0 and an address added at second 2, a request for it at second 3 is
  // refused, and one at second 5 looks again.
  if (now - lookedAt_ < interfacesLookedUpEvery) return false;
  lookedAt_ = now;
  interfaces_ = interfaceAddresses();
  return interfaces_.contains(address);
}

}  // namespace serve
