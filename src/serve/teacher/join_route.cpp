/*
 * Keeps one ready JSON text behind a mutex: joinAt replaces it, and answer sends it to each GET.
 */
#include "serve/teacher/join_route.h"

#include "serve/teacher/join_code.h"
#include "serve/teacher/teacher_answer.h"

namespace serve {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view joinPath = "/teacher/join";

}  // namespace

void JoinRoute::joinAt(std::string_view address) {
  // Encoded before the lock is taken, so requests wait only for the move.
  std::string json = joinJson(address, joinCode(address));
  std::lock_guard lock(mutex_);
  json_ = std::move(json);
}

std::optional<Response> JoinRoute::answer(const Request& request, std::string_view path) const {
  if (path != joinPath) return std::nullopt;
  if (request.method() != http::verb::get) return wrongMethodReply(request, "GET");
  std::lock_guard lock(mutex_);
  // joinJson never returns empty text, so empty means joinAt has not stored any yet.
  if (json_.empty()) return refusalReply(request, http::status::service_unavailable, "the server does not know its address yet");
  return jsonReply(request, http::status::ok, json_);
}

}  // namespace serve
