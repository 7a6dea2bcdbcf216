/*
 * Starts the teacher's wall on a plain or a TLS connection: each overload builds a WallSocket for
 * its stream type and hands it the upgrade request.
 */
#include "serve/net/teacher_socket.h"

#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "serve/net/server_state.h"

namespace serve {

void acceptWallSocket(PlainStream stream, std::shared_ptr<State> state, ConnectionSlot slot, Request request) {
  const std::size_t messageBytes = state->settings.limits.messageBytes;
  // Nothing here keeps the pointer: accept's handler holds the socket through shared_from_this,
  // which needs a shared owner.
  std::make_shared<WallSocket<PlainStream, ConnectionSlot>>(std::move(stream), state->desk, std::move(slot), messageBytes)
      ->accept(std::move(request));
}

void acceptWallSocket(TlsStream stream, std::shared_ptr<State> state, ConnectionSlot slot, Request request) {
  const std::size_t messageBytes = state->settings.limits.messageBytes;
  std::make_shared<WallSocket<TlsStream, ConnectionSlot>>(std::move(stream), state->desk, std::move(slot), messageBytes)
      ->accept(std::move(request));
}

}  // namespace serve
