/*
 * Accepts connections for the classroom's pages, plain or over TLS, answers their HTTP requests
 * and turns some of them into WebSockets. Control runs from accept through onAccepted into an
 * HttpSession, which reads one request after another and answers from the page assets or the
 * teacher's desk, or hands its stream to a LessonSocket or WallSocket. All of them share one
 * State, kept alive by the handlers still pending. A connection's handlers run on its own strand;
 * a lesson's thread reaches its page through a SocketLink, which posts to that strand. Accepting
 * begins in the constructor and ends with stopAccepting.
 */
#include "serve/classroom_server.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <cctype>
#include <deque>
#include <optional>

#include "console/web/browser_keys.h"
#include "serve/http_reply.h"
#include "serve/json_text.h"
#include "serve/teacher_routes.h"
#include "serve/teacher_socket.h"

namespace serve {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;


struct ClassroomServer::State {
  // The order of the members matters here: desk is built from settings, and retry takes the
  // acceptor's executor, so both must stay declared after what they use.
  State(asio::io_context& context, ServerSettings serverSettings, LessonRegistry& lessons, ssl::context* tlsContext)
      : io(context), settings(std::move(serverSettings)), registry(lessons), tls(tlsContext),
        desk(std::make_shared<TeacherDesk>(TeacherSettings{settings.teacherToken, settings.wrongTokens}, lessons)),
        acceptor(asio::make_strand(context)), retry(acceptor.get_executor()) {}

  // Held by reference, like the registry, so both must outlive this State and the handlers that
  // hold it.
  asio::io_context& io;
  const ServerSettings settings;
  LessonRegistry& registry;
  // Null means plain HTTP.
  ssl::context* tls;
  const std::shared_ptr<TeacherDesk> desk;
  const PageAssets assets;
  tcp::acceptor acceptor;
  asio::steady_timer retry;
  // Atomic because it is raised on the acceptor's strand and lowered wherever a connection's last
  // holder lets go of its slot.
  std::atomic<std::size_t> connections = 0;
};

namespace {

using State = ClassroomServer::State;

// Covers the wait for a request as well as its reading, so a kept connection that asks for nothing
// is dropped after this time.
constexpr auto requestTimeout = 30s;
constexpr auto handshakeTimeout = 15s;
// A page that answers no ping for this long has gone: its lesson waits for the grace period.
constexpr auto pageSilence = 30s;
constexpr std::string_view pageSecurity =
    "default-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

// One of the server's connections while it lasts, counted against the limit.
class ConnectionSlot {
 public:
  // Does not count by itself: onAccepted has already raised the number, and the slot takes over
  // the duty to lower it.
  explicit ConnectionSlot(std::shared_ptr<State> state) : state_(std::move(state)) {}
  // A moved-from slot has a null state_, so a connection passed from an HttpSession to a WebSocket
  // is still counted down once.
  ConnectionSlot(ConnectionSlot&&) = default;
  // A plain member-wise assignment would overwrite state_ without lowering the count of the slot
  // it replaced.
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ~ConnectionSlot() {
    if (state_) --state_->connections;
  }

 private:
  std::shared_ptr<State> state_;
};

// Without a question mark find gives npos and the whole target is kept: "/lesson?x=1" and
// "/lesson" both give "/lesson".
std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  // The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// A page's socket comes from the page's own server: its Origin names the host
// it was loaded from (a proxy in front keeps the Host header).
bool fromOwnPage(const Request& request) {
  const auto origin = request.find(http::field::origin);
  const auto host = request.find(http::field::host);
  // A request lacking either header is refused, and so is an Origin without one of the two
  // schemes, such as "null".
  if (origin == request.end() || host == request.end()) return false;
  std::string_view authority = origin->value();
  for (std::string_view scheme : {"http://", "https://"}) {
    if (authority.starts_with(scheme)) {
      authority.remove_prefix(scheme.size());
      return lowerCase(authority) == lowerCase(host->value());
    }
  }
  return false;
}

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
  // The desk builds the policy of the teacher's page from the common one; other assets get the
  // common one as it stands.
  response.set("Content-Security-Policy", path == "/teacher" ? state.desk->pageSecurity(pageSecurity) : pageSecurity);
  response.set("Referrer-Policy", "no-referrer");
  return response;
}

std::string endingJson(const LessonEnding& ending) {
  switch (ending.kind) {
    case LessonEnding::Kind::finished: return R"({"ended":"finished"})";
    case LessonEnding::Kind::cutOff: return R"({"ended":"cut off"})";
    // Leaves the switch for the longer text below, the one kind that carries a report and an
    // explanation.
    case LessonEnding::Kind::failed: break;
  }
  return "{\"ended\":\"failed\",\"report\":" + jsonString(ending.failureReport) +
         ",\"explanation\":" + jsonString(ending.failureExplanation) + "}";
}

std::string refusal(std::string_view reason) { return "{\"refused\":" + jsonString(reason) + "}"; }

template <class Stream>
constexpr bool isTls = !std::is_same_v<Stream, beast::tcp_stream>;

// The network's end of one page, reached from its lesson's thread through a link.
class PageSession {
 public:
  virtual ~PageSession() = default;
  virtual void wakeUp() = 0;
  virtual void replaced() = 0;
};

// Holds the session weakly, so a lesson that keeps the link does not keep a dead connection open;
// a wake that comes after the session is gone does nothing.
class SocketLink final : public console::web::PageLink {
 public:
  explicit SocketLink(std::weak_ptr<PageSession> session) : session_(std::move(session)) {}
  void wake() override {
    if (const auto session = session_.lock()) session->wakeUp();
  }
  void replaced() {
    if (const auto session = session_.lock()) session->replaced();
  }

 private:
  std::weak_ptr<PageSession> session_;
};

// A page's WebSocket: the first message says "new" or "attach ID"; then each
// message is one key as the browser names it. The lesson's screen goes back as
// binary messages, news of the run as JSON text.
template <class Stream>
class LessonSocket final : public PageSession, public std::enable_shared_from_this<LessonSocket<Stream>> {
 public:
  LessonSocket(Stream stream, std::shared_ptr<State> state, ConnectionSlot slot)
      : ws_(std::move(stream)), state_(std::move(state)), slot_(std::move(slot)) {}

  void accept(Request request) {
    // The HTTP session left its request deadline on the stream. It has to be lifted, or it would
    // cut the WebSocket, which keeps time by its own timeouts.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = handshakeTimeout;
    timeouts.idle_timeout = pageSilence;
    // Beast pings once half the idle time has passed in silence, so a page that is merely quiet
    // answers and stays connected.
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, serverName); }));
    // A longer message fails the read, which ends the session through gone().
    ws_.read_message_max(state_->settings.limits.messageBytes);
    ws_.async_accept(request, [self = this->shared_from_this()](beast::error_code error) {
      if (!error) self->read();
    });
  }

  void wakeUp() override {
    // Called from the lesson's thread, so it touches nothing but this flag and the strand's queue.
    // Three wakes before the strand gets its turn lead to one flush.
    if (wakeQueued_.exchange(true)) return;
    asio::post(ws_.get_executor(), [self = this->shared_from_this()] {
      // Cleared before the flush, not after: a change that comes while flush runs then queues
      // another one instead of being lost.
      self->wakeQueued_ = false;
      self->flush();
    });
  }

  void replaced() override {
    asio::post(ws_.get_executor(), [self = this->shared_from_this()] {
      // Stops later flushes, so the old page gets this last message and no more of the screen.
      self->replaced_ = true;
      self->say(R"({"replaced":true})");
      self->closeAfterWrites_ = true;
      self->writeNext();
    });
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code error, std::size_t) {
      self->onRead(error);
    });
  }

  void onRead(beast::error_code error) {
    if (error) return gone();
    const std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    // A binary message is refused, but the connection stays open and the next message is read as
    // usual.
    if (!ws_.got_text()) say(refusal("not a keystroke"));
    else if (!lesson_) hello(text);
    else key(text);
    writeNext();
    if (!closed_) read();
  }

  // "new" opens a lesson and "attach ab12" looks for the lesson with id "ab12". On a refusal
  // lesson_ stays null, and the socket closes once the reason is written.
  void hello(const std::string& text) {
    constexpr std::string_view attachWord = "attach ";
    std::shared_ptr<ServedLesson> lesson;
    if (text == "new") {
      lesson = state_->registry.open();
      if (!lesson) return refuse(refusal("full"));
    } else if (text.starts_with(attachWord)) {
      lesson = state_->registry.find(std::string_view(text).substr(attachWord.size()));
      if (!lesson) return refuse(refusal("unknown lesson"));
    } else {
      return refuse(refusal("no lesson"));
    }
    lesson_ = lesson;
    link_ = std::make_shared<SocketLink>(this->weak_from_this());
    // Queued before the attach and the flush, so the page learns its lesson's id before any of the
    // screen arrives.
    say("{\"lesson\":" + jsonString(lesson_->id()) + "}");
    // One page at a time has the lesson: the link attached before is told that it was replaced.
    // The cast is valid as long as nothing but SocketLinks is attached to these consoles.
    if (const auto previous = lesson_->console().attach(link_)) static_cast<SocketLink&>(*previous).replaced();
    // Sends the screen at once instead of at the lesson's next change, and the ending too if the
    // lesson is already over.
    flush();
  }

  void key(const std::string& name) {
    const console::web::BrowserKey typed = console::web::browserKey(name);
    switch (typed.kind) {
      case console::web::BrowserKey::Kind::keystroke:
        // A key beyond what the lesson can take is dropped, as its keyboard drops it.
        lesson_->console().deliverKey(typed.key);
        break;
      case console::web::BrowserKey::Kind::noLetter: send(console::web::beepMessage(), true); break;
      case console::web::BrowserKey::Kind::notAKey: say(refusal("not a keystroke")); break;
    }
  }

  void refuse(const std::string& why) {
    say(why);
    closeAfterWrites_ = true;
  }

  void say(std::string json) { send(std::move(json), false); }
  // Only queues; nothing leaves until writeNext runs, so whoever queues a message must see that it
  // is called afterwards.
  void send(std::string bytes, bool binary) { outbox_.push_back({std::move(bytes), binary}); }

  // Runs on the strand and takes what the lesson has new for this page. Does nothing before a
  // lesson is chosen, after the close or after a replacement.
  void flush() {
    if (closed_ || !lesson_ || replaced_) return;
    news_.clear();
    lesson_->console().catchUp(view_, news_);
    for (std::string& message : news_) send(std::move(message), true);
    // Checked after the screen's news is queued, so the page gets those messages before the
    // ending. The flag keeps a later wake from sending the ending twice.
    if (!endingSent_) {
      if (const auto ending = lesson_->ending()) {
        endingSent_ = true;
        say(endingJson(*ending));
        closeAfterWrites_ = true;
      }
    }
    writeNext();
  }

  void writeNext() {
    // A WebSocket stream allows one write at a time; the completion handler calls back here for
    // the next message.
    if (writing_ || closed_) return;
    if (outbox_.empty()) {
      // A requested close waits for the queue to empty, so a refusal or an ending still reaches
      // the page.
      if (closeAfterWrites_) close();
      return;
    }
    writing_ = true;
    ws_.binary(outbox_.front().binary);
    // The buffer points into the front element, which therefore stays queued until the write is
    // done. Adding to the back of a deque does not move it.
    ws_.async_write(asio::buffer(outbox_.front().bytes),
                    [self = this->shared_from_this()](beast::error_code error, std::size_t) {
                      self->writing_ = false;
                      self->outbox_.pop_front();
                      if (error) return self->gone();
                      self->writeNext();
                    });
  }

  void close() {
    // Sets closed_ first, so no write or flush starts while the closing handshake is under way.
    gone();
    ws_.async_close(websocket::close_code::normal, [self = this->shared_from_this()](beast::error_code) {});
  }

  // The page has gone, or is going: its lesson waits for it for the grace period.
  void gone() {
    closed_ = true;
    // Names its own link, because after a replacement the console may already hold the newer
    // page's.
    if (lesson_ && link_) lesson_->console().detach(link_.get());
  }

  struct Outgoing {
    std::string bytes;
    bool binary;
  };

  websocket::stream<Stream> ws_;
  beast::flat_buffer buffer_;
  std::shared_ptr<State> state_;
  ConnectionSlot slot_;
  // Null until the first message has chosen a lesson; onRead tells a hello from a key by it.
  std::shared_ptr<ServedLesson> lesson_;
  std::shared_ptr<SocketLink> link_;
  console::web::PageView view_;
  // Kept from one catch-up to the next, so that its room is not asked for again each step.
  std::vector<std::string> news_;
  std::deque<Outgoing> outbox_;
  // Set from the lesson's thread; the plain flags below are used on the strand alone.
  std::atomic<bool> wakeQueued_ = false;
  bool writing_ = false;
  bool closeAfterWrites_ = false;
  bool closed_ = false;
  bool endingSent_ = false;
  bool replaced_ = false;
};

// One HTTP connection: requests and responses, until it asks for a lesson's WebSocket.
template <class Stream>
class HttpSession final : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Stream stream, std::shared_ptr<State> state, ConnectionSlot slot)
      : stream_(std::move(stream)), state_(std::move(state)), slot_(std::move(slot)) {}

  void start() {
    if constexpr (isTls<Stream>) {
      beast::get_lowest_layer(stream_).expires_after(handshakeTimeout);
      stream_.async_handshake(ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code error) {
        if (!error) self->read();
      });
    } else {
      read();
    }
  }

 private:
  void read() {
    // A parser serves one message, so each request gets a new one with its limits set again.
    // buffer_ stays, as it may already hold the start of the next request.
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(state_->settings.limits.headerBytes));
    parser_->body_limit(state_->settings.limits.bodyBytes);
    beast::get_lowest_layer(stream_).expires_after(requestTimeout);
    http::async_read(stream_, buffer_, *parser_, [self = this->shared_from_this()](beast::error_code error, std::size_t) {
      self->onRead(error);
    });
  }

  void onRead(beast::error_code error) {
    if (error == http::error::end_of_stream) return close();
    if (error == http::error::header_limit) return refuse(http::status::request_header_fields_too_large);
    if (error == http::error::body_limit) return refuse(http::status::payload_too_large);
    // Takes any other parse error. The limits above belong to the same category, so they must be
    // tested first to get their own status.
    if (error && error.category() == http::make_error_code(http::error::bad_target).category())
      return refuse(http::status::bad_request);
    // A timeout or a broken connection gets no answer: with no handler left, the session and its
    // socket are destroyed.
    if (error) return;
    Request request = parser_->release();
    if (websocket::is_upgrade(request)) return upgrade(std::move(request));
    const bool keepAlive = request.keep_alive();
    // With the closing slash, so "/teacher" itself is not the desk's but a page served by respond.
    if (const std::string_view path = pathOf(request.target()); path.starts_with("/teacher/"))
      return sendTeacher(state_->desk->answer(request, path, peerAddress()), keepAlive);
    send(respond(*state_, request), keepAlive);
  }

  void upgrade(Request request) {
    const std::string_view path = pathOf(request.target());
    if (path == wallSocketPath) return upgradeWall(std::move(request));
    if (path != "/lesson") return send(plainResponse(request, http::status::not_found, "not found\n"), false);
    if (!fromOwnPage(request))
      return send(plainResponse(request, http::status::forbidden, "a lesson opens from its own page only\n"), false);
    // Stream and slot move to the new socket, so this session must not use either afterwards.
    std::make_shared<LessonSocket<Stream>>(std::move(stream_), state_, std::move(slot_))->accept(std::move(request));
  }

  void upgradeWall(Request request) {
    // The desk is asked before the Origin is checked, and its refusal takes the same way as its
    // other answers, with any wait or drop.
    if (auto refused = state_->desk->admitWall(request, peerAddress())) return sendTeacher(std::move(*refused), false);
    if (!fromOwnPage(request))
      return send(plainResponse(request, http::status::forbidden, "the wall opens from its own page only\n"), false);
    std::make_shared<WallSocket<Stream, ConnectionSlot>>(std::move(stream_), state_->desk, std::move(slot_),
                                                         state_->settings.limits.messageBytes)
        ->accept(std::move(request));
  }

  std::string peerAddress() {
    beast::error_code error;
    const auto peer = beast::get_lowest_layer(stream_).socket().remote_endpoint(error);
    return error ? std::string() : peer.address().to_string();
  }

  // A refusal of a wrong token may wait before it goes, or not go at all.
  void sendTeacher(TeacherDesk::Answer answer, bool keepAlive) {
    // Closes without a word of reply.
    if (answer.drop) return close();
    if (answer.wait == std::chrono::milliseconds(0)) return send(std::move(answer.response), keepAlive);
    wait_ = std::make_unique<asio::steady_timer>(stream_.get_executor(), answer.wait);
    // The address is taken now, since the peer may have gone by the time the wait is over.
    wait_->async_wait([self = this->shared_from_this(), response = std::move(answer.response), keepAlive,
                       address = peerAddress()](beast::error_code) mutable {
      // Reported however the wait ended, so the desk hears of each answer it made wait.
      self->state_->desk->answered(address);
      self->send(std::move(response), keepAlive);
    });
  }

  void refuse(http::status status) {
    Request request;
    // No usable request came out of the parser, so an empty one stands in. The connection closes,
    // because what is left unread could not be told from a new request.
    send(plainResponse(request, status, std::string(http::obsolete_reason(status)) + "\n"), false);
  }

  void send(Response response, bool keepAlive) {
    response.keep_alive(keepAlive);
    response.prepare_payload();
    // async_write does not copy the message, so it must live in the session until the write is
    // done.
    response_ = std::make_shared<Response>(std::move(response));
    http::async_write(stream_, *response_, [self = this->shared_from_this(), keepAlive](beast::error_code error, std::size_t) {
      if (error) return;
      if (keepAlive) self->read();
      else self->close();
    });
  }

  void close() {
    if constexpr (isTls<Stream>) {
      beast::get_lowest_layer(stream_).expires_after(handshakeTimeout);
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
    } else {
      beast::error_code ignored;
      // Closes the sending side only, so the peer can still read the response to its end; the
      // socket itself closes with the session.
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

void accept(const std::shared_ptr<State>& state);

void onAccepted(const std::shared_ptr<State>& state, beast::error_code error, tcp::socket socket) {
  // The acceptor was closed by stopAccepting: not asking again ends the loop.
  if (error == asio::error::operation_aborted) return;
  if (error) {
    // Out of descriptors, most likely: try again in a moment instead of spinning.
    state->retry.expires_after(100ms);
    state->retry.async_wait([state](beast::error_code waited) {
      // A cancelled wait reports an error, so a stop during the pause does not start accepting
      // again.
      if (!waited) accept(state);
    });
    return;
  }
  // A screen change goes at once, not held back until the page's acknowledgement of the last one.
  beast::error_code unbuffered;
  socket.set_option(tcp::no_delay(true), unbuffered);
  // Counted before it is compared: with a limit of 500 the 500th connection stays and the 501st is
  // closed at once. No slot exists for that one yet, so the count is lowered by hand.
  if (++state->connections > state->settings.limits.connections) {
    --state->connections;
    beast::error_code ignored;
    socket.close(ignored);
  } else if (state->tls) {
    using TlsStream = beast::ssl_stream<beast::tcp_stream>;
    std::make_shared<HttpSession<TlsStream>>(TlsStream(beast::tcp_stream(std::move(socket)), *state->tls), state,
                                             ConnectionSlot(state))
        ->start();
  } else {
    std::make_shared<HttpSession<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)), state, ConnectionSlot(state))
        ->start();
  }
  accept(state);
}

void accept(const std::shared_ptr<State>& state) {
  // Each connection gets a strand of its own, so its handlers do not overlap even when several
  // threads run the io_context.
  state->acceptor.async_accept(asio::make_strand(state->io), [state](beast::error_code error, tcp::socket socket) {
    onAccepted(state, error, std::move(socket));
  });
}

}  // namespace

// Opening, binding and listening throw boost::system::system_error when they fail, for instance on
// a port already in use.
ClassroomServer::ClassroomServer(asio::io_context& io, ServerSettings settings, LessonRegistry& registry,
                                 ssl::context* tls)
    : state_(std::make_shared<State>(io, std::move(settings), registry, tls)) {
  auto& acceptor = state_->acceptor;
  const tcp::endpoint& listen = state_->settings.listen;
  acceptor.open(listen.protocol());
  acceptor.set_option(asio::socket_base::reuse_address(true));
  // An IPv6 address then takes IPv6 connections alone, "::" included, whatever the system's
  // default is.
  if (listen.address().is_v6()) acceptor.set_option(asio::ip::v6_only(true));
  acceptor.bind(listen);
  acceptor.listen(asio::socket_base::max_listen_connections);
  accept(state_);
}

ClassroomServer::~ClassroomServer() { stopAccepting(); }

std::size_t ClassroomServer::openConnections() const { return state_->connections; }

// Gives the port the system chose when the settings ask for port 0. Throws once the acceptor is
// closed.
tcp::endpoint ClassroomServer::endpoint() const { return state_->acceptor.local_endpoint(); }

void ClassroomServer::stopAccepting() {
  // The acceptor is not safe to use from two threads, so the close is posted to its strand and
  // happens after this returns. The handler holds the State, so the destructor may call this too.
  // Connections already open are left alone.
  asio::post(state_->acceptor.get_executor(), [state = state_] {
    beast::error_code ignored;
    state->acceptor.close(ignored);
    state->retry.cancel();
  });
}

}  // namespace serve
