#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "serve/http/http_reply.h"
#include "serve/net/socket_outbox.h"
#include "serve/teacher/teacher_routes.h"
#include "serve/teacher/teacher_wall.h"

namespace serve {

struct WallTiming {
  // Every tile at most this often.
  std::chrono::milliseconds wall{250};
  // The screen the teacher has taken over, as often as this.
  std::chrono::milliseconds takenOver{40};
};

// The teacher's wall over a WebSocket, once the token has been checked: every
// tick, the tiles that changed. The page may name one lesson it has taken
// over ("watch ID"; "watch" alone for none), which then follows faster and
// whose keyboard is the teacher's meanwhile. A
// tick that finds the last one's messages still on their way sends nothing,
// so a slow page gets fewer updates, never a growing queue.
template <class Stream, class Slot>
class WallSocket final : public std::enable_shared_from_this<WallSocket<Stream, Slot>> {
 public:
  WallSocket(Stream stream, std::shared_ptr<TeacherDesk> desk, Slot slot, std::size_t messageBytes, WallTiming timing = {})
      : ws_(std::move(stream)), timer_(ws_.get_executor()), desk_(std::move(desk)), slot_(std::move(slot)),
        messageBytes_(messageBytes), timing_(timing) {}

  void accept(Request request) {
    namespace websocket = boost::beast::websocket;
    boost::beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts = websocket::stream_base::timeout::suggested(boost::beast::role_type::server);
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.set_option(websocket::stream_base::decorator([named = offersWallProtocol(request)](websocket::response_type& response) {
      response.set(boost::beast::http::field::server, serverName);
      if (named) response.set(boost::beast::http::field::sec_websocket_protocol, wallProtocol);
    }));
    // The tiles of a class repeat much of each other (the same items, blanks, the lanes' arrows):
    // compressed, when the page offers it, they take a fraction of the bytes.
    websocket::permessage_deflate compressed;
    compressed.server_enable = true;
    compressed.compLevel = 6;
    ws_.set_option(compressed);
    ws_.read_message_max(messageBytes_);
    ws_.async_accept(request, [self = this->shared_from_this()](boost::beast::error_code error) {
      if (error) return;
      self->read();
      self->tick();
    });
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](boost::beast::error_code error, std::size_t) {
      if (error) return self->gone();
      const std::string text = boost::beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      if (self->ws_.got_text()) self->told(text);
      self->read();
    });
  }

  // The lesson the teacher has taken over holds its keyboard until the page names another, or none, or goes.
  void told(const std::string& text) {
    constexpr std::string_view watchWord = "watch";
    if (text == watchWord) {
      watching_.clear();
      hold_.reset();
    } else if (text.starts_with(std::string(watchWord) + " ")) {
      watching_ = text.substr(watchWord.size() + 1);
      const auto lesson = desk_->registry().find(watching_);
      hold_ = lesson ? lesson->holdKeyboard() : nullptr;
    }
  }

  void tick() {
    if (closed_) return;
    if (outbox_.empty()) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= nextWall_) {
        nextWall_ = now + timing_.wall;
        queue(view_.catchUp(desk_->wall()));
        tellReport();
        tellPause();
        tellWaiting();
      } else if (!watching_.empty()) {
        if (const auto lesson = desk_->registry().find(watching_)) queue(view_.catchUpOne(lesson->snapshot()));
      }
      writeNext();
    }
    timer_.expires_after(watching_.empty() ? timing_.wall : timing_.takenOver);
    timer_.async_wait([self = this->shared_from_this()](boost::beast::error_code error) {
      if (!error) self->tick();
    });
  }

  // How many results wait for the scores folder, whenever that changes.
  void tellWaiting() {
    const std::size_t waiting = desk_->waitingResults();
    if (waiting == waitingTold_) return;
    waitingTold_ = waiting;
    outbox_.push({"{\"waitingResults\":" + std::to_string(waiting) + "}", false});
  }

  // A class report newer than the page has: it fetches it with the token.
  void tellReport() {
    const auto report = desk_->report();
    if (!report || report->version == reportTold_) return;
    reportTold_ = report->version;
    outbox_.push({reportNews(*report), false});
  }

  // The class's pause when it changes, also when it goes on by itself.
  void tellPause() {
    const LessonRegistry::ClassPause pause = desk_->registry().classPause();
    if (pauseTold_ && *pauseTold_ == pause) return;
    pauseTold_ = pause;
    outbox_.push({classPauseNews(pause, std::chrono::steady_clock::now()), false});
  }

  void queue(std::vector<WallView::Message> messages) {
    for (WallView::Message& message : messages) outbox_.push({std::move(message.bytes), message.binary});
  }

  void writeNext() {
    if (closed_) return;
    outbox_.writeFirst(ws_, [self = this->shared_from_this()](boost::beast::error_code error) {
      if (error) return self->gone();
      self->writeNext();
    });
  }

  void gone() {
    closed_ = true;
    hold_.reset();
    timer_.cancel();
  }

  boost::beast::websocket::stream<Stream> ws_;
  boost::asio::steady_timer timer_;
  boost::beast::flat_buffer buffer_;
  std::shared_ptr<TeacherDesk> desk_;
  Slot slot_;
  const std::size_t messageBytes_;
  const WallTiming timing_;
  WallView view_;
  std::string watching_;
  std::unique_ptr<KeyboardHold> hold_;
  SocketOutbox outbox_;
  std::chrono::steady_clock::time_point nextWall_{};
  int reportTold_ = 0;
  std::optional<LessonRegistry::ClassPause> pauseTold_;
  std::size_t waitingTold_ = 0;
  bool closed_ = false;
};

}  // namespace serve
