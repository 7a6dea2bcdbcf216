#pragma once

#include <boost/beast/http.hpp>
#include <string>
#include <string_view>

namespace serve {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<boost::beast::http::string_body>;

inline constexpr std::string_view serverName = "velmora-serve";

// A reply that no cache keeps and no browser sniffs, plain text unless set otherwise.
inline Response plainResponse(const Request& request, boost::beast::http::status status, std::string body) {
  namespace http = boost::beast::http;
  Response response{status, request.version()};
  response.set(http::field::server, serverName);
  response.set(http::field::content_type, "text/plain; charset=utf-8");
  response.set(http::field::cache_control, "no-store");
  response.set("X-Content-Type-Options", "nosniff");
  response.body() = std::move(body);
  return response;
}

// Calls `each` with every protocol a socket's upgrade offers, in the order offered.
template <class Each>
void forEachProtocol(const Request& request, Each each) {
  const auto found = request.find(boost::beast::http::field::sec_websocket_protocol);
  if (found == request.end()) return;
  std::string_view offered = found->value();
  while (!offered.empty()) {
    const std::size_t comma = offered.find(',');
    std::string_view protocol = offered.substr(0, comma);
    offered = comma == std::string_view::npos ? std::string_view() : offered.substr(comma + 1);
    while (protocol.starts_with(' ')) protocol.remove_prefix(1);
    while (protocol.ends_with(' ')) protocol.remove_suffix(1);
    each(protocol);
  }
}

}  // namespace serve
