#include "serve/net/classroom_server.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>

#include "serve/net/client_address.h"
#include "serve/net/server_state.h"

namespace serve {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Room for a page's largest file and a screen's changes at a classroom's round trips, not for a
// kernel's worth of answers nobody reads.
constexpr int socketBufferBytes = 64 * 1024;

// An accepted connection's socket, on its thread's io_context.
using Peer = PlainStream::socket_type;

void accept(const std::shared_ptr<State>& state);

// On the accepting thread; the connection goes on on its own.
void onAccepted(const std::shared_ptr<State>& state, beast::error_code error, Peer socket, LessonHall::Seat seat) {
  if (error == asio::error::operation_aborted) return;
  if (error) {
    // Out of descriptors, most likely: the connection that has waited longest gives its own up, and
    // the next accept comes in a moment instead of spinning.
    state->connections.closeOldest();
    state->retry.expires_after(100ms);
    state->retry.async_wait([state](beast::error_code waited) {
      if (!waited) accept(state);
    });
    return;
  }
  // A screen change goes at once, not held back until the page's acknowledgement of the last one.
  beast::error_code unbuffered;
  socket.set_option(tcp::no_delay(true), unbuffered);
  beast::error_code unknown;
  const auto peer = plainAddress(socket.remote_endpoint(unknown).address());
  const auto& proxies = state->settings.trustedProxies;
  // Behind a trusted proxy the client is known once its request names it.
  const std::string address =
      unknown || std::find(proxies.begin(), proxies.end(), peer) != proxies.end() ? std::string() : addressKey(peer);
  if (const auto id = state->connections.admit(address)) {
    const int thread = seat.thread();
    auto start = [state, socket = std::move(socket), slot = ConnectionSlot(state, *id, address, std::move(seat))]() mutable {
      if (state->tls) startHttpSession(TlsStream(PlainStream(std::move(socket)), *state->tls), state, std::move(slot));
      else startHttpSession(PlainStream(std::move(socket)), state, std::move(slot));
    };
    if (state->hall.isHere(thread)) start();
    else asio::post(state->hall.network(thread), std::move(start));
  } else {
    beast::error_code ignored;
    socket.close(ignored);
  }
  accept(state);
}

void accept(const std::shared_ptr<State>& state) {
  // The connection's thread is chosen before it comes: its socket belongs to that thread's network.
  LessonHall::Seat seat = state->hall.seat();
  asio::io_context& network = state->hall.network(seat.thread());
  state->acceptor.async_accept(network, [state, seat = std::move(seat)](beast::error_code error, Peer socket) mutable {
    onAccepted(state, error, std::move(socket), std::move(seat));
  });
}

}  // namespace

ClassroomServer::ClassroomServer(ServerSettings settings, LessonRegistry& registry, ssl::context* tls)
    : state_(std::make_shared<State>(std::move(settings), registry, tls)) {
  auto& acceptor = state_->acceptor;
  const tcp::endpoint& listen = state_->settings.listen;
  acceptor.open(listen.protocol());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  if (listen.address().is_v6()) acceptor.set_option(asio::ip::v6_only(true));
  // What a connection may have on its way unread, either way, is bounded: the accepted sockets take these sizes.
  acceptor.set_option(asio::socket_base::send_buffer_size(socketBufferBytes));
  acceptor.set_option(asio::socket_base::receive_buffer_size(socketBufferBytes));
  acceptor.bind(listen);
  acceptor.listen(asio::socket_base::max_listen_connections);
}

void ClassroomServer::startAccepting() {
  asio::post(state_->acceptor.get_executor(), [state = state_] { accept(state); });
}

ClassroomServer::~ClassroomServer() {
  stopAccepting();
  state_->desk->stop();
}

std::size_t ClassroomServer::openConnections() const { return state_->connections.open(); }

void ClassroomServer::waitForConnectionsToClose(std::chrono::steady_clock::time_point until) const {
  state_->connections.waitUntilNoneOpen(until);
}

std::size_t ClassroomServer::waitingFrom(const std::string& address) const {
  return state_->connections.waitingFrom(address);
}

tcp::endpoint ClassroomServer::endpoint() const { return state_->acceptor.local_endpoint(); }

void ClassroomServer::joinAt(std::string_view address) { state_->desk->joinAt(address); }

void ClassroomServer::stopAccepting() {
  asio::post(state_->acceptor.get_executor(), [state = state_] {
    beast::error_code ignored;
    state->acceptor.close(ignored);
    state->retry.cancel();
  });
}

}  // namespace serve
