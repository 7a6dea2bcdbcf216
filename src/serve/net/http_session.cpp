#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <optional>

#include "serve/http/own_page.h"
#include "serve/net/client_address.h"
#include "serve/net/server_state.h"
#include "serve/teacher/sets_route.h"

namespace serve {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using namespace std::chrono_literals;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

constexpr std::string_view foreignHost = "velmora-serve does not answer to this host name (see --allow-host)\n";
constexpr std::string_view pageSecurity =
    "default-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

Response respond(const State& state, const Request& request) {
  if (request.method() != http::verb::get && request.method() != http::verb::head) {
    Response refused = plainResponse(request, http::status::method_not_allowed, "only GET\n");
    refused.set(http::field::allow, "GET, HEAD");
    return refused;
  }
  const std::string_view path = pathOf(request.target());
  const Asset* asset = state.assets.find(path);
  if (!asset) return plainResponse(request, http::status::not_found, "not found\n");
  Response response = plainResponse(request, http::status::ok, asset->body);
  response.set(http::field::content_type, asset->contentType);
  response.set("Content-Security-Policy", path == "/teacher" ? state.desk->pageSecurity(pageSecurity) : pageSecurity);
  response.set("Referrer-Policy", "no-referrer");
  return response;
}

// However slow its network, a client takes an answer at this pace at least: a large one has longer.
constexpr std::size_t slowestBytesPerSecond = 100 * 1024;

std::chrono::milliseconds replyWithin(std::chrono::milliseconds base, std::size_t bytes) {
  return base + std::chrono::milliseconds(bytes * 1000 / slowestBytesPerSecond);
}

template <class Stream>
constexpr bool isTls = !std::is_same_v<Stream, PlainStream>;

// One HTTP connection: requests and responses, until it asks for a lesson's WebSocket.
template <class Stream>
class HttpSession final : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Stream stream, std::shared_ptr<State> state, ConnectionSlot slot)
      : stream_(std::move(stream)), state_(std::move(state)), slot_(std::move(slot)), limits_(state_->settings.limits) {}

  void start() {
    slot_.closeWith(this->weak_from_this(), stream_.get_executor());
    if constexpr (isTls<Stream>) {
      beast::get_lowest_layer(stream_).expires_after(limits_.handshake);
      stream_.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code error) {
        if (!error) self->read();
      });
    } else {
      read();
    }
  }

  // The connection waits for its client, and the room is needed.
  void closeToMakeRoom() {
    if (handedOn_) return;
    if (wait_) wait_->cancel();
    beast::get_lowest_layer(stream_).close();
  }

 private:
  // The next request of a connection kept alive: it may stand idle a while first.
  void awaitNext() {
    slot_.waiting();
    if (buffer_.size() > 0) return read();
    beast::get_lowest_layer(stream_).expires_after(limits_.keepAlive);
    stream_.async_read_some(buffer_.prepare(firstBytes), [self = this->shared_from_this()](beast::error_code error, std::size_t n) {
      if (error) return;
      self->buffer_.commit(n);
      self->read();
    });
  }

  void read() {
    slot_.waiting();
    head_ = false;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits_.headerBytes));
    parser_->body_limit(limits_.bodyBytes);
    beast::get_lowest_layer(stream_).expires_after(limits_.request);
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                              self->onHeader(error);
                            });
  }

  // Only the teacher's upload of a set of items brings a body that long.
  void onHeader(beast::error_code headerError) {
    if (headerError) return onRead(headerError);
    if (takesASet(pathOf(parser_->get().target()))) parser_->body_limit(limits_.setBytes);
    http::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code error, std::size_t) {
      self->onRead(error);
    });
  }

  void onRead(beast::error_code error) {
    if (error == http::error::end_of_stream) return close();
    slot_.working();
    if (error == http::error::header_limit) return refuse(http::status::request_header_fields_too_large);
    if (error == http::error::body_limit) return refuse(http::status::payload_too_large);
    if (error && error.category() == http::make_error_code(http::error::bad_target).category())
      return refuse(http::status::bad_request);
    if (error) return;
    Request request = parser_->release();
    head_ = request.method() == http::verb::head;
    learnClient(request);
    if (!ownHost(request))
      return send(plainResponse(request, http::status::misdirected_request, std::string(foreignHost)), false);
    if (websocket::is_upgrade(request)) return upgrade(std::move(request));
    if (const std::string_view path = pathOf(request.target()); path == signInPath) {
      return signIn(std::move(request));
    } else if (path.starts_with("/teacher/")) {
      return teacherRoute(std::move(request));
    }
    const bool keepAlive = request.keep_alive();
    send(respond(*state_, request), keepAlive);
  }

  // Behind a trusted proxy, the client its X-Forwarded-For names; the peer itself otherwise.
  void learnClient(const Request& request) {
    const auto& proxies = state_->settings.trustedProxies;
    if (proxies.empty()) return;
    beast::error_code error;
    const auto peer = beast::get_lowest_layer(stream_).socket().remote_endpoint(error);
    if (!error) slot_.attribute(addressKey(clientAddress(peer.address(), request, proxies)));
  }

  bool ownHost(const Request& request) {
    const auto host = request.find(http::field::host);
    return host != request.end() && state_->names.holds(host->value());
  }

  void upgrade(Request request) {
    const std::string_view path = pathOf(request.target());
    if (path == wallSocketPath) return upgradeWall(std::move(request));
    if (path != "/lesson") return send(plainResponse(request, http::status::not_found, "not found\n"), false);
    if (!fromOwnPage(request))
      return send(plainResponse(request, http::status::forbidden, "a lesson opens from its own page only\n"), false);
    handedOn_ = true;
    acceptLessonSocket(std::move(stream_), state_, std::move(slot_), std::move(request));
  }

  void upgradeWall(Request request) {
    if (auto refused = state_->desk->admitWall(request, slot_.address())) {
      if (refused->again) return later(refused->wait, std::move(request), &HttpSession::upgradeWall);
      return sendTeacher(std::move(*refused), false);
    }
    if (!fromOwnPage(request))
      return send(plainResponse(request, http::status::forbidden, "the wall opens from its own page only\n"), false);
    handedOn_ = true;
    acceptWallSocket(std::move(stream_), state_, std::move(slot_), std::move(request));
  }

  void teacherRoute(Request request) {
    TeacherDesk::Answer answer = state_->desk->answer(request, pathOf(request.target()), slot_.address());
    if (answer.again) return later(answer.wait, std::move(request), &HttpSession::teacherRoute);
    sendTeacher(std::move(answer), request.keep_alive());
  }

  // The brake's turn has not come: the request is asked again after `wait`, meanwhile waiting.
  void later(std::chrono::milliseconds wait, Request request, void (HttpSession::*again)(Request)) {
    afterWait(wait, [request = std::move(request), again](HttpSession& self) mutable { (self.*again)(std::move(request)); });
  }

  // The password is checked on another thread; its answer comes back to this connection's.
  void signIn(Request request) {
    auto kept = std::make_shared<Request>(std::move(request));
    state_->desk->signIn(*kept, slot_.address(), [self = this->shared_from_this(), kept](TeacherDesk::Answer answer) {
      asio::post(self->stream_.get_executor(), [self, kept, answer = std::move(answer)]() mutable {
        if (answer.again) return self->later(answer.wait, std::move(*kept), &HttpSession::signIn);
        self->sendTeacher(std::move(answer), kept->keep_alive());
      });
    });
  }

  // A refusal of a wrong token may wait before it goes, or not go at all.
  void sendTeacher(TeacherDesk::Answer answer, bool keepAlive) {
    if (answer.drop) return close();
    if (answer.wait == std::chrono::milliseconds(0)) return send(std::move(answer.response), keepAlive);
    afterWait(answer.wait, [response = std::move(answer.response), keepAlive](HttpSession& self) mutable {
      self.send(std::move(response), keepAlive);
    });
  }

  // The brake is told when its wait is over, whether or not the connection is still there.
  template <class Then>
  void afterWait(std::chrono::milliseconds wait, Then then) {
    slot_.waiting();
    beast::get_lowest_layer(stream_).expires_never();
    wait_ = std::make_unique<asio::steady_timer>(stream_.get_executor(), wait);
    wait_->async_wait([self = this->shared_from_this(), then = std::move(then)](beast::error_code error) mutable {
      self->state_->desk->answered(self->slot_.address());
      if (error) return;
      self->slot_.working();
      then(*self);
    });
  }

  void refuse(http::status status) {
    Request request;
    send(plainResponse(request, status, std::string(http::obsolete_reason(status)) + "\n"), false);
  }

  void send(Response response, bool keepAlive) {
    response.keep_alive(keepAlive);
    response.prepare_payload();
    // HEAD: the length GET would give, without its body.
    if (head_) response.body().clear();
    response_ = std::make_shared<Response>(std::move(response));
    // A client that does not take its answer waits as one that sends no request does: it counts
    // against its address, may be closed to make room, and has its time.
    slot_.waiting();
    beast::get_lowest_layer(stream_).expires_after(replyWithin(limits_.reply, response_->body().size()));
    http::async_write(stream_, *response_, [self = this->shared_from_this(), keepAlive](beast::error_code error, std::size_t) {
      if (error) return;
      if (keepAlive) self->awaitNext();
      else self->close();
    });
  }

  void close() {
    if constexpr (isTls<Stream>) {
      beast::get_lowest_layer(stream_).expires_after(limits_.handshake);
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
    } else {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
  }

  // Read of an idle connection's first bytes; the rest of the request follows.
  static constexpr std::size_t firstBytes = 1024;

  Stream stream_;
  std::shared_ptr<State> state_;
  ConnectionSlot slot_;
  const ServerLimits& limits_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Response> response_;
  std::unique_ptr<asio::steady_timer> wait_;
  // The request being answered asked with HEAD.
  bool head_ = false;
  // The stream and the slot went on to a socket of a lesson or of the wall.
  bool handedOn_ = false;
};

}  // namespace

void startHttpSession(PlainStream stream, std::shared_ptr<State> state, ConnectionSlot slot) {
  std::make_shared<HttpSession<PlainStream>>(std::move(stream), std::move(state), std::move(slot))->start();
}

void startHttpSession(TlsStream stream, std::shared_ptr<State> state, ConnectionSlot slot) {
  std::make_shared<HttpSession<TlsStream>>(std::move(stream), std::move(state), std::move(slot))->start();
}

}  // namespace serve
