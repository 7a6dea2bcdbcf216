#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http/verb.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/web/screen_message.h"
#include "scratch_folder.h"
#include "serve/lessons/lesson_registry.h"
#include "serve/net/classroom_server.h"

namespace serve_test {

// A classroom server in this process on a free loopback port, with its network thread.
class TestClassroom {
 public:
  struct Settings {
    std::size_t maxLessons = 4;
    std::size_t connections = 64;
    std::size_t waitingPerAddress = 64;
    std::size_t newLessonsPerAddress = 10;
    long long stepNs = 1000;
    // Tests that send many wrong tokens on purpose are not slowed, unless they ask to be.
    serve::BrakeSettings wrongTokens{.freeTries = 1000};
    std::vector<std::string> trustedProxies = {};
    std::vector<std::string> hostNames = {};
    // The time limits of a request, of a page's first message and of an idle connection.
    std::chrono::milliseconds request{10'000};
    std::chrono::milliseconds firstMessage{10'000};
    std::chrono::milliseconds keepAlive{30'000};
    // Where the teacher's password is kept, for the sign-in; none by default.
    std::optional<std::filesystem::path> stateFolder = std::nullopt;
    serve::CookieSettings cookie = {};
    // Where the lessons keep their journals; none by default.
    serve::JournalFolder* journals = nullptr;
    // The server's threads, and the connections each takes before the next.
    int threads = 1;
    std::size_t connectionsPerThread = SIZE_MAX;
  };
  explicit TestClassroom(Settings settings);
  ~TestClassroom();

  unsigned short port() const { return port_; }
  serve::LessonRegistry& registry() { return *registry_; }
  const std::string& token() const { return token_; }
  const std::filesystem::path& drive() const { return drive_.path(); }
  std::size_t openConnections() const { return server_->openConnections(); }
  std::size_t waitingFrom(const std::string& address) const { return server_->waitingFrom(address); }

 private:
  velmora_test::ScratchFolder drive_;
  std::string token_;
  std::unique_ptr<serve::LessonRegistry> registry_;
  std::optional<serve::ClassroomServer> server_;
  unsigned short port_ = 0;
};

struct HttpReply {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;
};

// One request as raw bytes; the reply as it comes, or "" when the server closed without one.
std::string rawExchange(unsigned short port, const std::string& request);
HttpReply get(unsigned short port, const std::string& target, const std::map<std::string, std::string>& headers = {});
HttpReply send(unsigned short port, boost::beast::http::verb method, const std::string& target,
               const std::map<std::string, std::string>& headers, const std::string& body = "");

// A connection to the server from the loopback address `source` (127.0.0.1 unless given), with a
// receive buffer of that many bytes when given.
boost::asio::ip::tcp::socket connectFrom(boost::asio::io_context& io, unsigned short port, const std::string& source = "",
                                         int receiveBuffer = 0);

// Whether the server has closed (or reset) a connection that never reads, by its state alone:
// nothing of what waits in it is read.
bool closedUnread(int descriptor);

// Whether the server closed this connection within the timeout (it sends nothing on it).
bool closedByServer(boost::asio::ip::tcp::socket& socket, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Applies a binary message of the teacher's wall to the tiles' screens as a
// wall page keeps them; false for a message that is not well formed.
bool applyWallScreens(const std::string& bytes, std::map<int, console::web::ScreenPicture>& tiles);

// A page's WebSocket, as a browser opens it, with every read bounded in time.
class PageSocket {
 public:
  struct Message {
    bool text = false;
    std::string bytes;
  };

  // The HTTP status of a refused upgrade, or 101.
  static int tryOpen(unsigned short port, const std::string& origin, const std::string& target = "/lesson");
  // A page's socket, or with another target and headers the teacher's wall; from the loopback address
  // `source`, with a receive buffer of that many bytes when given.
  explicit PageSocket(unsigned short port, std::string origin = "", const std::string& target = "/lesson",
                      const std::map<std::string, std::string>& headers = {}, const std::string& source = "",
                      int receiveBuffer = 0);

  void sendText(const std::string& text);
  void sendBinary(const std::string& bytes);
  // The next message, or nullopt when the socket was closed (see closeCode) or nothing came in time.
  std::optional<Message> next(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Reads until a text message comes; nullopt when none does.
  std::optional<std::string> nextText(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Reads screen messages until the screen shows `text`; false when it does not in time.
  bool waitShown(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // "new", or attach: the lesson's id from the server's answer ("" when refused).
  std::string start(const std::string& hello = "new");
  // From the caps-lock notice through registration and the speed choice to the first item; false where it stuck.
  bool registerAndPlay(const std::string& name, const std::string& section);
  // F10, as the teacher presses it, shows the stop screen: at once, or at the Enter of a line input.
  bool stopsOnF10();
  // Waits, without reading, for the server to close the connection; whether it did within the timeout.
  bool closedUnreadWithin(std::chrono::milliseconds timeout);
  int closeCode() const { return closeCode_; }
  bool open() const { return open_; }
  // The protocol the server's answer to the upgrade chose, "" for none.
  const std::string& protocol() const { return protocol_; }
  const console::web::ScreenPicture& screen() const { return screen_; }

 private:
  void write(const std::string& bytes, bool binary);

  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  bool reading_ = false;
  std::optional<boost::beast::error_code> read_;
  boost::beast::flat_buffer buffer_;
  console::web::ScreenPicture screen_;
  int closeCode_ = 0;
  bool open_ = false;
  std::string protocol_;
};

}  // namespace serve_test
