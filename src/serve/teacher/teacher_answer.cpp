/*
 * Builds the small JSON replies of the teacher's side, each helper wrapping the one before it, so
 * that a wrong method's reply is also a refusal with its reason in the body.
 */
#include "serve/teacher/teacher_answer.h"

#include "serve/http/json_text.h"

namespace serve {

namespace http = boost::beast::http;

Response jsonReply(const Request& request, http::status status, std::string json) {
  Response response = plainResponse(request, status, std::move(json));
  response.set(http::field::content_type, "application/json");
  return response;
}

Response refusalReply(const Request& request, http::status status, std::string_view reason) {
  return jsonReply(request, status, "{\"refused\":" + jsonString(reason) + "}");
}

Response wrongMethodReply(const Request& request, std::string_view allowed) {
  Response response = refusalReply(request, http::status::method_not_allowed, "use " + std::string(allowed));
  // HTTP wants a 405 reply to name the methods allowed in this header.
  response.set(http::field::allow, allowed);
  return response;
}

}  // namespace serve
