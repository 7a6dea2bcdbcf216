/*
 * Test client for a classroom server: it runs one inside the test process and reaches it over
 * loopback, as raw bytes, as single HTTP requests or as a page's WebSocket. The raw helpers use
 * plain socket calls where a wait must end by itself or queued data must stay unread. PageSocket
 * has no thread of its own: its io_context runs only inside write() and next(), so a read begun in
 * one call can finish in a later one. nextText(), waitShown() and the lesson helpers are all built
 * on next(), which also keeps the page's copy of the screen.
 */
#include "socket_client.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>
#include <stdexcept>
#include <thread>

#include "console/host/guarded_file.h"
#include "serve/teacher/teacher_wall.h"

namespace serve_test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

tcp::endpoint loopback(unsigned short port) { return {asio::ip::make_address("127.0.0.1"), port}; }

std::string originOf(unsigned short port) { return "http://127.0.0.1:" + std::to_string(port); }

}  // namespace

// The order matters: the folder exists before M: is mapped to it, and the server is built on a
// finished registry. The join address comes last because it holds the port, known only once the
// server has bound its socket.
TestClassroom::TestClassroom(Settings settings) : drive_("velmora-serve-test"), token_(console::randomHex(32)) {
  std::filesystem::create_directories(drive_.path() / "USER_PRG" / "SCORES");
  frame::DosDrives drives;
  drives.map('M', drive_.path());
  registry_ = std::make_unique<serve::LessonRegistry>(
      serve::RegistrySettings{.drives = drives,
                              .web = {.stepNs = settings.stepNs, .grace = std::chrono::seconds(30)},
                              .maxLessons = settings.maxLessons,
                              .journals = settings.journals,
                              .threads = settings.threads,
                              .connectionsPerThread = settings.connectionsPerThread});
  serve::ServerSettings server;
  // Port 0 lets the system pick a free port, which is read back from endpoint() below, so test
  // processes can run side by side.
  server.listen = loopback(0);
  server.teacherToken = token_;
  server.limits.connections = {settings.connections, settings.waitingPerAddress};
  server.limits.newLessonsPerAddress = settings.newLessonsPerAddress;
  server.limits.request = settings.request;
  server.limits.firstMessage = settings.firstMessage;
  server.limits.keepAlive = settings.keepAlive;
  server.wrongTokens = settings.wrongTokens;
  server.hostNames = settings.hostNames;
  for (const std::string& proxy : settings.trustedProxies) server.trustedProxies.push_back(asio::ip::make_address(proxy));
  server.stateFolder = settings.stateFolder;
  server.cookie = settings.cookie;
  server_.emplace(server, *registry_, nullptr);
  server_->startAccepting();
  port_ = server_->endpoint().port();
  server_->joinAt(originOf(port_) + "/");
}

// Lessons are stopped and waited for while the server still exists; the server then goes before
// the registry it was built on.
TestClassroom::~TestClassroom() {
  registry_->stopAll(0);
  registry_->waitUntilEmpty();
  server_->stopAccepting();
  server_.reset();
  registry_.reset();
}

// Reads until the server closes or is silent for five seconds, so a reply on a connection kept
// open costs that whole wait. A write error is not reported: a server that closes early may still
// have sent a reply worth reading.
std::string rawExchange(unsigned short port, const std::string& request) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(loopback(port));
  // A bounded wait for the reply: the server may keep the connection open.
  const timeval timeout{5, 0};
  setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  beast::error_code error;
  asio::write(socket, asio::buffer(request), error);
  std::string reply;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::recv(socket.native_handle(), chunk, sizeof chunk, 0);
    // 0 is an orderly close, -1 a reset or the time limit; either way what came so far is the
    // reply.
    if (n <= 0) break;
    reply.append(chunk, static_cast<std::size_t>(n));
  }
  return reply;
}

tcp::socket connectFrom(asio::io_context& io, unsigned short port, const std::string& source, int receiveBuffer) {
  tcp::socket socket(io);
  socket.open(tcp::v4());
  // Set before connecting, because the TCP handshake settles the window scale from the buffer's
  // size.
  if (receiveBuffer > 0) socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
  if (!source.empty()) socket.bind({asio::ip::make_address(source), 0});
  socket.connect(loopback(port));
  return socket;
}

// The end of the server's stream moves the socket out of ESTABLISHED even while data waits in its
// buffer, where a read would find that data first. A failed query counts as closed.
bool closedUnread(int descriptor) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(descriptor, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return true;
  return info.tcpi_state != TCP_ESTABLISHED;
}

bool PageSocket::closedUnreadWithin(std::chrono::milliseconds timeout) {
  const auto giveUpAt = std::chrono::steady_clock::now() + timeout;
  while (!closedUnread(beast::get_lowest_layer(ws_).socket().native_handle())) {
    if (std::chrono::steady_clock::now() > giveUpAt) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool closedByServer(tcp::socket& socket, std::chrono::milliseconds timeout) {
  // poll also wakes when the connection closes, so the peek tells the cases apart: 0 or an error
  // means closed, 1 means data has come and the answer is false. The peeked byte stays in the
  // socket.
  pollfd watched{socket.native_handle(), POLLIN, 0};
  if (::poll(&watched, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char byte;
  return ::recv(socket.native_handle(), &byte, 1, MSG_DONTWAIT | MSG_PEEK) <= 0;
}

HttpReply get(unsigned short port, const std::string& target, const std::map<std::string, std::string>& headers) {
  return send(port, http::verb::get, target, headers);
}

HttpReply send(unsigned short port, http::verb method, const std::string& target,
               const std::map<std::string, std::string>& headers, const std::string& body) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(std::chrono::seconds(15));
  stream.connect(loopback(port));
  http::request<http::string_body> request{method, target, 11};
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  // Set after Host, so a caller's own Host header replaces the default.
  for (const auto& [name, value] : headers) request.set(name, value);
  // A body passed with GET is not sent; for other methods prepare_payload() adds the length
  // header.
  if (method != http::verb::get) {
    request.body() = body;
    request.prepare_payload();
  }
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(stream, buffer, response);
  HttpReply reply{static_cast<int>(response.result_int()), response.body(), {}};
  // Names are kept in the case the server sent, and of a repeated header only the last value
  // remains.
  for (const auto& field : response) reply.headers[std::string(field.name_string())] = std::string(field.value());
  return reply;
}

// After the kind byte come records of a four-byte serial, a two-byte length, both high byte first,
// and a screen message of that length. With 00 00 00 02 00 0C, twelve bytes belong to tile 2 and
// the next record starts 18 bytes on. A serial not seen before gets a new tile. On false, records
// before the bad one have already been applied.
bool applyWallScreens(const std::string& bytes, std::map<int, console::web::ScreenPicture>& tiles) {
  if (bytes.empty() || bytes[0] != static_cast<char>(serve::wallScreensKind)) return false;
  // Goes through unsigned char because a plain char may be signed: 0xC8 would become -56 and spoil
  // the shifts.
  const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(bytes[i])); };
  for (std::size_t at = 1; at < bytes.size();) {
    if (bytes.size() - at < 6) return false;
    const int serial = static_cast<int>(byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3));
    const std::size_t length = byte(at + 4) << 8 | byte(at + 5);
    // Cannot wrap below zero, since the check above ensured six bytes are left.
    if (bytes.size() - at - 6 < length) return false;
    if (!console::web::applyScreenMessage(std::string_view(bytes).substr(at + 6, length), tiles[serial])) return false;
    at += 6 + length;
  }
  return true;
}

// An empty origin sends no Origin header here, while the constructor puts the server's own in its
// place. An accepted upgrade stays open, so a 101 takes rawExchange's full wait. No reply gives 0.
int PageSocket::tryOpen(unsigned short port, const std::string& origin, const std::string& target) {
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  if (!origin.empty()) request += "Origin: " + origin + "\r\n";
  const std::string reply = rawExchange(port, request + "\r\n");
  if (!reply.starts_with("HTTP/1.1 ")) return 0;
  // "HTTP/1.1 " is nine characters long, so in "HTTP/1.1 403 Forbidden" the status is characters 9
  // to 11.
  return std::stoi(reply.substr(9, 3));
}

// Throws when the connection or the upgrade fails; tryOpen() is the way to see a refusal's status.
PageSocket::PageSocket(unsigned short port, std::string origin, const std::string& target,
                       const std::map<std::string, std::string>& headers, const std::string& source, int receiveBuffer)
    : ws_(io_) {
  if (origin.empty()) origin = originOf(port);
  beast::get_lowest_layer(ws_).expires_after(std::chrono::seconds(5));
  beast::get_lowest_layer(ws_).socket() = connectFrom(io_, port, source, receiveBuffer);
  ws_.set_option(websocket::stream_base::decorator([origin, headers](websocket::request_type& request) {
    request.set(http::field::origin, origin);
    for (const auto& [name, value] : headers) request.set(name, value);
  }));
  websocket::response_type answer;
  ws_.handshake(answer, "127.0.0.1:" + std::to_string(port), target);
  protocol_ = answer[http::field::sec_websocket_protocol];
  // Each read and write is bounded by its own wait from here on.
  beast::get_lowest_layer(ws_).expires_never();
  ws_.read_message_max(64 * 1024 * 1024);
  open_ = true;
}

// Asynchronous because a read from next() may still be pending on the same stream. Errors are not
// reported here: a broken connection shows at the next read.
void PageSocket::write(const std::string& bytes, bool binary) {
  if (!open_) return;
  ws_.binary(binary);
  bool written = false;
  ws_.async_write(asio::buffer(bytes), [&](beast::error_code, std::size_t) { written = true; });
  // A read may finish meanwhile: it waits for the next call of next().
  io_.restart();
  while (!written && io_.run_one_for(std::chrono::seconds(5)) > 0) {
  }
}

void PageSocket::sendText(const std::string& text) { write(text, false); }
void PageSocket::sendBinary(const std::string& bytes) { write(bytes, true); }

// At most one read is under way: reading_ marks it pending, read_ holds its result until a call
// collects it. After a timeout the read goes on and still owns buffer_, so nothing else may touch
// the buffer or start a second read.
std::optional<PageSocket::Message> PageSocket::next(std::chrono::milliseconds timeout) {
  if (!open_ && !read_) return std::nullopt;
  if (!reading_ && !read_) {
    reading_ = true;
    ws_.async_read(buffer_, [this](beast::error_code error, std::size_t) {
      reading_ = false;
      read_ = error;
    });
  }
  // An io_context that ran out of work stays stopped, and would return at once without waiting,
  // until restarted.
  io_.restart();
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!read_ && io_.run_one_until(end) > 0) {
  }
  if (!read_) return std::nullopt;  // still pending: the next call goes on waiting for it
  const beast::error_code error = *read_;
  read_.reset();
  if (error) {
    open_ = false;
    closeCode_ = ws_.reason().code;
    return std::nullopt;
  }
  Message message{ws_.got_text(), beast::buffers_to_string(buffer_.data())};
  // Beast appends to the buffer, so without this the next message would begin with this one's
  // bytes.
  buffer_.consume(buffer_.size());
  // Applied here, whoever asked for the message, so screen_ stays current even when nextText()
  // passes over it.
  if (!message.text && !message.bytes.empty() && message.bytes[0] == static_cast<char>(console::web::MessageKind::screen))
    console::web::applyScreenMessage(message.bytes, screen_);
  return message;
}

std::optional<std::string> PageSocket::nextText(std::chrono::milliseconds timeout) {
  // One deadline covers all the messages, so a stream of screens cannot prolong the wait.
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    const auto message = next(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()));
    if (!message) return std::nullopt;
    if (message->text) return message->bytes;
  }
  return std::nullopt;
}

// Looks at the screen before reading, so text already there succeeds at once. The text must lie
// within one row. Text messages that arrive meanwhile are read and dropped, so a later nextText()
// will not see them.
bool PageSocket::waitShown(const std::string& text, std::chrono::milliseconds timeout) {
  const auto shows = [&] {
    for (int row = 1; row <= console::gridRows; ++row) {
      if (screen_.rowText(row).find(text) != std::string::npos) return true;
    }
    return false;
  };
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!shows()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !next(left)) return false;
  }
  return true;
}

std::string PageSocket::start(const std::string& hello) {
  sendText(hello);
  const auto answer = nextText();
  constexpr std::string_view prefix = R"({"lesson":")";
  if (!answer || !answer->starts_with(prefix)) return "";
  // Cuts the prefix and the closing quote and brace: {"lesson":"ab12"} has 17 characters, and 17 -
  // 11 - 2 leaves the four of ab12.
  return answer->substr(prefix.size(), answer->size() - prefix.size() - 2);
}

bool PageSocket::registerAndPlay(const std::string& name, const std::string& section) {
  const auto type = [this](const std::string& keys) {
    // One message for each key: "ANNA\r" goes out as A, N, N, A, Enter.
    for (char c : keys) sendText(c == '\r' ? "Enter" : std::string(1, c));
  };
  const std::pair<const char*, std::string> steps[] = {{"CAPS LOCK ON", "x"},        {"PRESS S TO START", "S"},
                                                       {"LOGIN NAME", name + "\r"},  {"CLASS SECTION", section + "\r"},
                                                       {"DIRECTIONS:", "C"},          {"CHOOSE A SPEED", "1"}};
  // Keys go out only once their prompt shows, so none reaches an earlier screen; each step has its
  // own 15 seconds.
  for (const auto& [shown, keys] : steps) {
    if (!waitShown(shown, std::chrono::seconds(15))) return false;
    type(keys);
  }
  return waitShown("Q=UP", std::chrono::seconds(15));
}

bool PageSocket::stopsOnF10() {
  sendText("F10");
  // Twenty looks of half a second give about ten seconds in all.
  for (int tries = 0; tries < 20; ++tries) {
    if (waitShown("PRESS <ENTER> PLEASE.", std::chrono::milliseconds(500))) return true;
    // A line input shows its cursor, and takes F10 at its Enter.
    if (screen_.cursorRow != 0) sendText("Enter");
  }
  return false;
}

}  // namespace serve_test
