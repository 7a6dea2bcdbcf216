/*
 * Serves one connection over plain TCP or TLS: it reads a request, picks an answer, writes it and
 * reads the next, or hands the stream to a WebSocket. onRead chooses the route: upgrades, the
 * sign-in, the teacher's paths, then the page files. Each pending operation holds a shared pointer
 * to the session, so the session lives as long as one is outstanding and ends when a handler
 * starts no other. One request is handled at a time, which lets the parser, response and timer be
 * single members.
 */
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <optional>

#include "serve/own_page.h"
#include "serve/server_state.h"

namespace serve {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using namespace std::chrono_literals;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

constexpr auto requestTimeout = 30s;
constexpr auto handshakeTimeout = 15s;
// Under this policy a page loads scripts and styles from its own server as files; inline ones are
// blocked by the browser. No other page may frame it.
constexpr std::string_view pageSecurity =
    "default-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

// The view points into the request's target, so the request must outlive it. Without a question
// mark the whole target is the path.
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
  Response response = plainResponse(request, http::status::ok, request.method() == http::verb::head ? "" : asset->body);
  response.set(http::field::content_type, asset->contentType);
  // The teacher's page has its policy made by the desk from the common one; other files get the
  // common one as it is.
  response.set("Content-Security-Policy", path == "/teacher" ? state.desk->pageSecurity(pageSecurity) : pageSecurity);
  response.set("Referrer-Policy", "no-referrer");
  return response;
}

template <class Stream>
constexpr bool isTls = !std::is_same_v<Stream, PlainStream>;

// One HTTP connection: requests and responses, until it asks for a lesson's WebSocket.
template <class Stream>
class HttpSession final : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Stream stream, std::shared_ptr<State> state, ConnectionSlot slot)
      : stream_(std::move(stream)), state_(std::move(state)), slot_(std::move(slot)) {}

  // Kept apart from the constructor because shared_from_this works only once a shared pointer owns
  // the session.
  void start() {
    if constexpr (isTls<Stream>) {
      beast::get_lowest_layer(stream_).expires_after(handshakeTimeout);
      stream_.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code error) {
        // After a failed handshake nothing more is started, so the last reference goes and the
        // stream is destroyed.
        if (!error) self->read();
      });
    } else {
      read();
    }
  }

 private:
  void read() {
    // A Beast parser reads one message, so each request gets a new one and its limits are set
    // again. buffer_ stays, as it may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(state_->settings.limits.headerBytes));
    parser_->body_limit(state_->settings.limits.bodyBytes);
    // send sets no deadline of its own, so the reply is written in what is left of this one.
    beast::get_lowest_layer(stream_).expires_after(requestTimeout);
    http::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code error, std::size_t) {
      self->onRead(error);
    });
  }

  void onRead(beast::error_code error) {
    if (error == http::error::end_of_stream) return close();
    if (error == http::error::header_limit) return refuse(http::status::request_header_fields_too_large);
    if (error == http::error::body_limit) return refuse(http::status::payload_too_large);
    // Catches the other errors of Beast's HTTP category, such as a malformed request line. The
    // cases above belong to the same category and so have to be tested first.
    if (error && error.category() == http::make_error_code(http::error::bad_target).category())
      return refuse(http::status::bad_request);
    // What remains are errors of the transport, such as a timeout or a reset, where no reply is
    // tried.
    if (error) return;
    Request request = parser_->release();
    if (websocket::is_upgrade(request)) return upgrade(std::move(request));
    // Read now, because the request may be moved away before the reply is sent.
    const bool keepAlive = request.keep_alive();
    // Tested before the prefix, so that a sign-in path under /teacher/ would not end up in answer.
    // The page /teacher itself has no trailing slash and goes to respond as a file.
    if (const std::string_view path = pathOf(request.target()); path == signInPath) {
      return signIn(std::move(request), keepAlive);
    } else if (path.starts_with("/teacher/")) {
      return sendTeacher(state_->desk->answer(request, path, peerAddress()), keepAlive);
    }
    send(respond(*state_, request), keepAlive);
  }

  void upgrade(Request request) {
    const std::string_view path = pathOf(request.target());
    if (path == wallSocketPath) return upgradeWall(std::move(request));
    if (path != "/lesson") return send(plainResponse(request, http::status::not_found, "not found\n"), false);
    if (!fromOwnPage(request))
      return send(plainResponse(request, http::status::forbidden, "a lesson opens from its own page only\n"), false);
    // The stream and the slot leave together, so the connection keeps its slot as a WebSocket. The
    // session must not touch either afterwards; it ends when this handler returns. Refusals are
    // sent before this point, while the connection still speaks plain HTTP.
    acceptLessonSocket(std::move(stream_), state_, std::move(slot_), std::move(request));
  }

  void upgradeWall(Request request) {
    // The desk decides before the origin is looked at, and its refusal goes through sendTeacher
    // because it may have to wait or be dropped.
    if (auto refused = state_->desk->admitWall(request, peerAddress())) return sendTeacher(std::move(*refused), false);
    if (!fromOwnPage(request))
      return send(plainResponse(request, http::status::forbidden, "the wall opens from its own page only\n"), false);
    acceptWallSocket(std::move(stream_), state_, std::move(slot_), std::move(request));
  }

  // The password is checked on another thread; its answer comes back to this connection's.
  void signIn(Request request, bool keepAlive) {
    state_->desk->signIn(request, peerAddress(), [self = this->shared_from_this(), keepAlive](TeacherDesk::Answer answer) {
      // Posted to the stream's executor so that the stream and the session's members are not
      // touched from the other thread. No read is pending meanwhile, and the captured pointer
      // keeps the session alive.
      asio::post(self->stream_.get_executor(), [self, keepAlive, answer = std::move(answer)]() mutable {
        self->sendTeacher(std::move(answer), keepAlive);
      });
    });
  }

  std::string peerAddress() {
    beast::error_code error;
    const auto peer = beast::get_lowest_layer(stream_).socket().remote_endpoint(error);
    // Empty when the socket can't name its peer, for instance because the connection is already
    // gone.
    return error ? std::string() : peer.address().to_string();
  }

  // A refusal of a wrong token may wait before it goes, or not go at all.
  void sendTeacher(TeacherDesk::Answer answer, bool keepAlive) {
    if (answer.drop) return close();
    if (answer.wait == std::chrono::milliseconds(0)) return send(std::move(answer.response), keepAlive);
    // Held as a member because destroying a timer cancels its wait.
    wait_ = std::make_unique<asio::steady_timer>(stream_.get_executor(), answer.wait);
    wait_->async_wait([self = this->shared_from_this(), response = std::move(answer.response), keepAlive,
                       address = peerAddress()](beast::error_code) mutable {
      self->state_->desk->answered(address);
      self->send(std::move(response), keepAlive);
    });
  }

  void refuse(http::status status) {
    // The parser gave no complete request, so an empty one supplies the default HTTP version. The
    // connection closes after the reply, as the rest of the input can't be divided into requests.
    Request request;
    send(plainResponse(request, status, std::string(http::obsolete_reason(status)) + "\n"), false);
  }

  void send(Response response, bool keepAlive) {
    response.keep_alive(keepAlive);
    response.prepare_payload();
    // async_write keeps a reference to the message, so it has to live until the handler runs. The
    // next request is read after that, so the response is not replaced while it is being written.
    response_ = std::make_shared<Response>(std::move(response));
    http::async_write(stream_, *response_, [self = this->shared_from_this(), keepAlive](beast::error_code error, std::size_t) {
      if (error) return;
      if (keepAlive) self->read();
      else self->close();
    });
  }

  void close() {
    if constexpr (isTls<Stream>) {
      // Sets a new deadline, so a client that never answers the TLS shutdown can't hold the
      // session open.
      beast::get_lowest_layer(stream_).expires_after(handshakeTimeout);
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
    } else {
      beast::error_code ignored;
      // Ends the sending side alone; the socket itself closes when the session is destroyed.
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }
  }

  Stream stream_;
  std::shared_ptr<State> state_;
  ConnectionSlot slot_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Response> response_;
  std::unique_ptr<asio::steady_timer> wait_;
};

}  // namespace

// The shared pointer made here is temporary: from start on, the handlers' own copies keep the
// session alive.
void startHttpSession(PlainStream stream, std::shared_ptr<State> state, ConnectionSlot slot) {
  std::make_shared<HttpSession<PlainStream>>(std::move(stream), std::move(state), std::move(slot))->start();
}

void startHttpSession(TlsStream stream, std::shared_ptr<State> state, ConnectionSlot slot) {
  std::make_shared<HttpSession<TlsStream>>(std::move(stream), std::move(state), std::move(slot))->start();
}

}  // namespace serve
