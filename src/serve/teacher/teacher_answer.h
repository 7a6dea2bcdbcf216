#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "serve/http/http_reply.h"

namespace serve {

// What the teacher's side answers a request with.
struct TeacherAnswer {
  Response response;
  // The brake's wait: the refusal of a wrong token is sent after it, or,
  // `again`, the request is asked again after it; then the brake is told it was answered.
  std::chrono::milliseconds wait{0};
  bool again = false;
  // Close the connection without any answer.
  bool drop = false;
};

Response jsonReply(const Request& request, boost::beast::http::status status, std::string json);
// {"refused": REASON}
Response refusalReply(const Request& request, boost::beast::http::status status, std::string_view reason);
Response wrongMethodReply(const Request& request, std::string_view allowed);

}  // namespace serve
