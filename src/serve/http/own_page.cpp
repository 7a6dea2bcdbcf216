/*
 * Accepts a request only when its Origin, without the scheme, equals its Host in any letter case;
 * a missing header refuses it.
 */
#include "serve/http/own_page.h"

#include <cctype>
#include <string>

namespace serve {

namespace {

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

}  // namespace

bool fromOwnPage(const Request& request) {
  namespace http = boost::beast::http;
  const auto origin = request.find(http::field::origin);
  const auto host = request.find(http::field::host);
  if (origin == request.end() || host == request.end()) return false;
  std::string_view authority = origin->value();
  for (std::string_view scheme : {"http://", "https://"}) {
    if (authority.starts_with(scheme)) {
      authority.remove_prefix(scheme.size());
      // A port stays in the comparison: an Origin with :8080 does not match a Host without it.
      return lowerCase(authority) == lowerCase(host->value());
    }
  }
  // An Origin of another scheme, or `null`, ends here.
  return false;
}

}  // namespace serve
