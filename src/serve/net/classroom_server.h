#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exercise/item_set_reader.h"
#include "serve/lessons/lesson_registry.h"
#include "serve/net/connection_table.h"
#include "serve/net/page_protocol.h"
#include "serve/page/page_assets.h"
#include "serve/teacher/session_cookie.h"
#include "serve/teacher/wrong_token_brake.h"

namespace serve {

struct ServerLimits {
  std::size_t headerBytes = 8 * 1024;
  std::size_t bodyBytes = 16 * 1024;
  // A set of items the teacher adds from the wall, as a file holds it.
  std::size_t setBytes = exercise::itemSetBytesMost;
  // A page sends one key name per message, after its first, "attach ID seat=SEAT device=TOKEN" at most.
  std::size_t messageBytes = 128;
  // At once, in all (from the descriptor limit, descriptor_budget.h), and
  // waiting connections of one client address.
  ConnectionCaps connections;
  // Lessons one client address may hold before their students have registered.
  std::size_t newLessonsPerAddress = 10;
  // A request whole within this, from its first byte or from the connection's start.
  std::chrono::milliseconds request{10'000};
  // A page's socket says which lesson it is within this.
  std::chrono::milliseconds firstMessage{10'000};
  // An answer taken whole by its client within this, and a little longer for a large one (replyWithin).
  std::chrono::milliseconds reply{10'000};
  // An idle connection between requests, and a TLS handshake.
  std::chrono::milliseconds keepAlive{30'000};
  std::chrono::milliseconds handshake{10'000};
};

struct ServerSettings {
  boost::asio::ip::tcp::endpoint listen;
  std::string teacherToken;
  ServerLimits limits;
  BrakeSettings wrongTokens;
  // The names a request's Host may give besides the server's own: the public address's, --allow-host.
  std::vector<std::string> hostNames;
  // Proxies whose X-Forwarded-For names the client.
  std::vector<boost::asio::ip::address> trustedProxies;
  // Where the teacher's password is kept; without it the teacher has the token alone.
  std::optional<std::filesystem::path> stateFolder;
  // How the administrator keeps a password there, for a sign-in while there is none.
  std::string passwordCommand = "velmora-serve --set-teacher-password";
  // How many results wait for the scores folder, for the teacher's wall.
  std::function<std::size_t()> waitingResults;
  CookieSettings cookie;
  ClassroomFacts classroom;
};

// The classroom's HTTP and WebSocket server: the page's files, a lesson per
// page over a WebSocket at /lesson, and the teacher's routes behind the token.
// Runs on the threads of the registry's lesson hall: each connection stays on
// the thread it was given as it came, so its handlers are never side by side
// and need no strands; a lesson opened by a page runs on the page's thread.
// What connections share (their table, the lessons, the teacher's desk) is
// locked.
class ClassroomServer {
 public:
  // Without a TLS context, plain HTTP.
  ClassroomServer(ServerSettings settings, LessonRegistry& registry, boost::asio::ssl::context* tls);
  ~ClassroomServer();

  // Where it listens; the port is the one bound when 0 was asked for.
  boost::asio::ip::tcp::endpoint endpoint() const;
  // Connections wait in the listening queue until then: the lessons resumed at the start are there first.
  void startAccepting();
  void stopAccepting();
  // The student page's address, which the teacher's page shows the class.
  void joinAt(std::string_view address);
  std::size_t openConnections() const;
  // Blocks until every connection has closed or `until` comes.
  void waitForConnectionsToClose(std::chrono::steady_clock::time_point until) const;
  // Connections of a client address (as the limits count it) that wait for it.
  std::size_t waitingFrom(const std::string& address) const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace serve
