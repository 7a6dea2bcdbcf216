#pragma once

// What the server's connections share, for the files that hold them: the
// listening state, the count of connections, the two kinds of stream and the
// way each connection is handed on.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <atomic>
#include <memory>

#include "serve/classroom_server.h"
#include "serve/http_reply.h"
#include "serve/page_assets.h"
#include "serve/teacher_routes.h"

namespace serve {

using PlainStream = boost::beast::tcp_stream;
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

inline TeacherSettings teacherSettings(const ServerSettings& server) {
  TeacherSettings teacher;
  teacher.token = server.teacherToken;
  teacher.brake = server.wrongTokens;
  teacher.stateFolder = server.stateFolder;
  teacher.cookie = server.cookie;
  return teacher;
}

struct ClassroomServer::State {
  State(boost::asio::io_context& context, ServerSettings serverSettings, LessonRegistry& lessons,
        boost::asio::ssl::context* tlsContext)
      : io(context), settings(std::move(serverSettings)), registry(lessons), tls(tlsContext),
        desk(std::make_shared<TeacherDesk>(teacherSettings(settings), lessons)),
        acceptor(boost::asio::make_strand(context)), retry(acceptor.get_executor()) {}

  boost::asio::io_context& io;
  const ServerSettings settings;
  LessonRegistry& registry;
  boost::asio::ssl::context* tls;
  const std::shared_ptr<TeacherDesk> desk;
  const PageAssets assets;
  boost::asio::ip::tcp::acceptor acceptor;
  boost::asio::steady_timer retry;
  std::atomic<std::size_t> connections = 0;
};

// One of the server's connections while it lasts, counted against the limit.
class ConnectionSlot {
 public:
  explicit ConnectionSlot(std::shared_ptr<ClassroomServer::State> state) : state_(std::move(state)) {}
  ConnectionSlot(ConnectionSlot&&) = default;
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ~ConnectionSlot() {
    if (state_) --state_->connections;
  }

 private:
  std::shared_ptr<ClassroomServer::State> state_;
};

using State = ClassroomServer::State;

// An HTTP connection, from its first request (http_session.cpp).
void startHttpSession(PlainStream stream, std::shared_ptr<State> state, ConnectionSlot slot);
void startHttpSession(TlsStream stream, std::shared_ptr<State> state, ConnectionSlot slot);
// A lesson's WebSocket once its upgrade has been checked (lesson_socket.cpp).
void acceptLessonSocket(PlainStream stream, std::shared_ptr<State> state, ConnectionSlot slot, Request request);
void acceptLessonSocket(TlsStream stream, std::shared_ptr<State> state, ConnectionSlot slot, Request request);
// The teacher's wall once its token has been checked (teacher_socket.cpp).
void acceptWallSocket(PlainStream stream, std::shared_ptr<State> state, ConnectionSlot slot, Request request);
void acceptWallSocket(TlsStream stream, std::shared_ptr<State> state, ConnectionSlot slot, Request request);

}  // namespace serve
