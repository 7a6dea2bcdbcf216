#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "serve/http/http_reply.h"

namespace serve {

inline constexpr std::string_view sessionCookieName = "velmora-teacher";

// Where the teacher's session cookie goes: only to the teacher's own pages and
// routes of this classroom, never to a script of the page.
struct CookieSettings {
  std::string path = "/teacher";
  // Under HTTPS, or behind a proxy whose public address is https://.
  bool secure = false;
};

// The value of the session cookie a request carries, or "".
std::string sessionCookieOf(const Request& request);
// The Set-Cookie value that gives a session for `length`, or with "" ends it.
std::string sessionCookie(const CookieSettings& settings, std::string_view id, std::chrono::seconds length);

// A field of a form-encoded body ("password=a%20b&x=1"); nullopt when it is
// missing, given twice or badly encoded.
std::optional<std::string> formField(std::string_view body, std::string_view name);

}  // namespace serve
