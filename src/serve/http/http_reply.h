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

}  // namespace serve
