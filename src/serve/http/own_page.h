#pragma once

#include "serve/http/http_reply.h"

namespace serve {

// Whether a request comes from a page of this server: its Origin names the
// host it was asked of (a proxy in front keeps the Host header). A lesson's
// socket, the wall's and the teacher's signed-in POSTs must.
bool fromOwnPage(const Request& request);

}  // namespace serve
