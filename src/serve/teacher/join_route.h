#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "serve/http/http_reply.h"

namespace serve {

// GET /teacher/join: the student page's address and its QR code, which the
// teacher's page shows the class.
class JoinRoute {
 public:
  // The address is known once the server listens.
  void joinAt(std::string_view address);
  // The answer to /teacher/join; nullopt for any other path.
  std::optional<Response> answer(const Request& request, std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::string json_;
};

}  // namespace serve
