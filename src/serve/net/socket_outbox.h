#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <deque>
#include <string>
#include <utility>

namespace serve {

// One message for a page's WebSocket.
struct SocketMessage {
  std::string bytes;
  bool binary = false;
};

// The messages for one WebSocket, the student's or the teacher's, written one
// at a time and in their order, as a WebSocket takes one write at a time. A
// message stays in the outbox until it is written.
class SocketOutbox {
 public:
  void push(SocketMessage message) {
    bytes_ += message.bytes.size();
    queue_.push_back(std::move(message));
  }
  // Nothing waits and nothing is on its way.
  bool empty() const { return queue_.empty(); }
  bool writing() const { return writing_; }
  // What waits, and is on its way, unread by the page.
  std::size_t bytes() const { return bytes_; }

  // Writes the first message unless one is on its way, then calls `written(error)`;
  // `written` holds the socket that holds this outbox, which keeps both alive.
  template <class WebSocket, class Written>
  void writeFirst(WebSocket& ws, Written written) {
    if (writing_ || queue_.empty()) return;
    writing_ = true;
    ws.binary(queue_.front().binary);
    ws.async_write(boost::asio::buffer(queue_.front().bytes),
                   [this, written = std::move(written)](boost::beast::error_code error, std::size_t) mutable {
                     writing_ = false;
                     bytes_ -= queue_.front().bytes.size();
                     queue_.pop_front();
                     written(error);
                   });
  }

 private:
  std::deque<SocketMessage> queue_;
  std::size_t bytes_ = 0;
  bool writing_ = false;
};

}  // namespace serve
