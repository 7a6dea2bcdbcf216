#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "serve/lesson_registry.h"
#include "serve/page_assets.h"
#include "serve/session_cookie.h"
#include "serve/wrong_token_brake.h"

namespace serve {

struct ServerLimits {
  std::size_t headerBytes = 8 * 1024;
  std::size_t bodyBytes = 16 * 1024;
  // A page sends one key name per message.
  std::size_t messageBytes = 64;
  std::size_t connections = 1024;
};

struct ServerSettings {
  boost::asio::ip::tcp::endpoint listen;
  std::string teacherToken;
  ServerLimits limits;
  BrakeSettings wrongTokens;
  // Where the teacher's password is kept; without it the teacher has the token alone.
  std::optional<std::filesystem::path> stateFolder;
  CookieSettings cookie;
};

// The classroom's HTTP and WebSocket server: the page's files, a lesson per
// page over a WebSocket at /lesson, and the teacher's routes behind the token.
// Runs on the io_context's threads; lessons run on their own.
class ClassroomServer {
 public:
  // Without a TLS context, plain HTTP.
  ClassroomServer(boost::asio::io_context& io, ServerSettings settings, LessonRegistry& registry,
                  boost::asio::ssl::context* tls);
  ~ClassroomServer();

  // Where it listens; the port is the one bound when 0 was asked for.
  boost::asio::ip::tcp::endpoint endpoint() const;
  void stopAccepting();
  // The student page's address, which the teacher's page shows the class.
  void joinAt(std::string_view address);
  std::size_t openConnections() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace serve
