#pragma once

#include <boost/asio/ip/address.hpp>
#include <string>
#include <vector>

#include "serve/http/http_reply.h"

namespace serve {

// What one client is counted by in the per-address limits and the brake: its
// IPv4 address, or the /64 network of an IPv6 one, as a single machine is given
// a whole /64; an IPv4 address carried in IPv6 counts as the IPv4 address.
std::string addressKey(const boost::asio::ip::address& address);

// The client of a request that came from `peer`. Behind a trusted proxy it is
// the last address of X-Forwarded-For, the one that proxy added itself; from
// anyone else the header is ignored. A proxy that names no client leaves itself.
boost::asio::ip::address clientAddress(const boost::asio::ip::address& peer, const Request& request,
                                       const std::vector<boost::asio::ip::address>& trustedProxies);

// The same address whether it came over IPv4 or as IPv4 in IPv6.
boost::asio::ip::address plainAddress(const boost::asio::ip::address& address);

}  // namespace serve
