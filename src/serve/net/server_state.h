#pragma once

// What the server's connections share, for the files that hold them: the
// listening state, the table of connections, the two kinds of stream and the
// way each connection is handed on.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <atomic>
#include <memory>

#include "serve/http/http_reply.h"
#include "serve/net/classroom_server.h"
#include "serve/net/host_names.h"
#include "serve/page/page_assets.h"
#include "serve/teacher/teacher_routes.h"

namespace serve {

// A connection's stream names the io_context of its thread: its writes call that executor
// directly, not through a type-erased one copied at each step of each write.
using PlainStream =
    boost::beast::basic_stream<boost::asio::ip::tcp, boost::asio::io_context::executor_type, boost::beast::unlimited_rate_policy>;
using TlsStream = boost::beast::ssl_stream<PlainStream>;

inline TeacherSettings teacherSettings(const ServerSettings& server) {
  TeacherSettings teacher;
  teacher.token = server.teacherToken;
  teacher.brake = server.wrongTokens;
  teacher.stateFolder = server.stateFolder;
  teacher.passwordCommand = server.passwordCommand;
  teacher.cookie = server.cookie;
  teacher.waitingResults = server.waitingResults;
  return teacher;
}

struct ClassroomServer::State {
  State(ServerSettings serverSettings, LessonRegistry& lessons, boost::asio::ssl::context* tlsContext)
      : hall(lessons.hall()), settings(std::move(serverSettings)), registry(lessons), tls(tlsContext),
        desk(std::make_shared<TeacherDesk>(teacherSettings(settings), lessons)), assets(classroomJson(settings.classroom)),
        names(settings.listen.address(), settings.hostNames), connections(settings.limits.connections),
        acceptor(hall.network(0)), retry(acceptor.get_executor()) {}

  // The threads of the network, each with its lessons; connections are accepted on the first.
  LessonHall& hall;
  const ServerSettings settings;
  LessonRegistry& registry;
  boost::asio::ssl::context* tls;
  const std::shared_ptr<TeacherDesk> desk;
  const PageAssets assets;
  OwnNames names;
  ConnectionTable connections;
  boost::asio::ip::tcp::acceptor acceptor;
  boost::asio::steady_timer retry;
};

// One of the server's connections while it lasts, in the table of connections:
// whoever holds it says whether it waits for its client or works, and how it
// is closed should room be needed.
class ConnectionSlot {
 public:
  ConnectionSlot(std::shared_ptr<ClassroomServer::State> state, ConnectionTable::Id id, std::string address,
                 LessonHall::Seat seat)
      : state_(std::move(state)), id_(id), address_(std::move(address)), seat_(std::move(seat)) {}
  ConnectionSlot(ConnectionSlot&& other) noexcept
      : state_(std::move(other.state_)), id_(other.id_), address_(std::move(other.address_)), seat_(std::move(other.seat_)) {}
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ~ConnectionSlot() {
    if (state_) state_->connections.remove(id_);
  }

  void waiting() { state_->connections.waiting(id_); }
  void working() { state_->connections.working(id_); }
  // The client as a trusted proxy named it.
  void attribute(std::string address) {
    address_ = std::move(address);
    state_->connections.attribute(id_, address_);
  }
  // Posts `close` to the holder's own executor, should the holder still be there.
  template <class Holder, class Executor>
  void closeWith(std::weak_ptr<Holder> holder, Executor executor) {
    state_->connections.closeWith(id_, [holder = std::move(holder), executor, state = std::weak_ptr(state_), id = id_] {
      boost::asio::post(executor, [holder, state, id] {
        const auto alive = holder.lock();
        const auto server = state.lock();
        if (alive && server && server->connections.closing(id)) alive->closeToMakeRoom();
      });
    });
  }
  // The client's address as the limits count it.
  const std::string& address() const { return address_; }
  // The hall's thread whose network runs the connection.
  int thread() const { return seat_.thread(); }

 private:
  std::shared_ptr<ClassroomServer::State> state_;
  ConnectionTable::Id id_;
  std::string address_;
  LessonHall::Seat seat_;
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
