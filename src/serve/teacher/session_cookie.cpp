/*
 * Reads and writes the teacher's session cookie and takes single fields out of a form-encoded
 * body. Both readers cut a view at each separator until it is empty, and copy only the value they
 * return.
 */
#include "serve/teacher/session_cookie.h"

namespace serve {

namespace http = boost::beast::http;

namespace {

std::string_view trimmed(std::string_view text) {
  while (text.starts_with(' ')) text.remove_prefix(1);
  while (text.ends_with(' ')) text.remove_suffix(1);
  return text;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Gives nullopt for a '%' without two hex digits after it. In "a%20b" the '%' is at index 1, the
// digits 2 and 0 make 32, a space, and the index skips past them to 'b'.
std::optional<std::string> formDecoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      decoded.push_back(' ');
    } else if (text[i] == '%') {
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = hexDigit(text[i + 1]);
      const int low = hexDigit(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      decoded.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      decoded.push_back(text[i]);
    }
  }
  return decoded;
}

}  // namespace

// Goes through each Cookie field of the request; when the name comes more than once, the last
// value wins. A pair without '=' is passed over.
std::string sessionCookieOf(const Request& request) {
  std::string value;
  const auto [first, last] = request.equal_range(http::field::cookie);
  for (auto field = first; field != last; ++field) {
    std::string_view pairs = field->value();
    while (!pairs.empty()) {
      const std::size_t semicolon = pairs.find(';');
      const std::string_view pair = trimmed(pairs.substr(0, semicolon));
      pairs = semicolon == std::string_view::npos ? std::string_view() : pairs.substr(semicolon + 1);
      const std::size_t equals = pair.find('=');
      if (equals != std::string_view::npos && pair.substr(0, equals) == sessionCookieName)
        value = std::string(pair.substr(equals + 1));
    }
  }
  return value;
}

// An empty id gives Max-Age=0 whatever `length` is, which makes the browser drop the cookie. The
// path must be the one it was set with, or the browser keeps the old cookie.
std::string sessionCookie(const CookieSettings& settings, std::string_view id, std::chrono::seconds length) {
  std::string cookie = std::string(sessionCookieName) + "=" + std::string(id) + "; Path=" + settings.path +
                       "; Max-Age=" + std::to_string(id.empty() ? 0 : length.count()) + "; HttpOnly; SameSite=Strict";
  if (settings.secure) cookie += "; Secure";
  return cookie;
}

// Names are compared as sent, without decoding. "password" with no '=' gives an empty string, not
// nullopt.
std::optional<std::string> formField(std::string_view body, std::string_view name) {
  std::optional<std::string> found;
  while (!body.empty()) {
    const std::size_t ampersand = body.find('&');
    const std::string_view pair = body.substr(0, ampersand);
    body = ampersand == std::string_view::npos ? std::string_view() : body.substr(ampersand + 1);
    const std::size_t equals = pair.find('=');
    if (pair.substr(0, equals) != name) continue;
    if (found) return std::nullopt;
    found = formDecoded(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
    if (!found) return std::nullopt;
  }
  return found;
}

}  // namespace serve
