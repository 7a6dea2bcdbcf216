#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace serve {

// One message for a page's WebSocket.
struct SocketMessage {
  std::string bytes;
  bool binary = false;
};

// The messages for one WebSocket, the student's or the teacher's, written one
// at a time and in their order, as a WebSocket takes one write at a time. A
// message stays in the outbox until it is written. The outbox keeps the room
// of the messages it has written for the next ones: a lesson's page gets a
// message for each change of its screen, and asks for no memory for it.
class SocketOutbox {
 public:
  void push(SocketMessage message) {
    bytes_ += message.bytes.size();
    SocketMessage& slot = nextSlot();
    slot.bytes = std::move(message.bytes);
    slot.binary = message.binary;
  }
  // A copy of `bytes`, in the room of a message written before.
  void push(std::string_view bytes, bool binary) {
    bytes_ += bytes.size();
    SocketMessage& slot = nextSlot();
    slot.bytes.assign(bytes);
    slot.binary = binary;
  }
  // Takes `bytes` without a copy, leaving in their place the room of a message written before.
  void take(std::string& bytes, bool binary) {
    bytes_ += bytes.size();
    SocketMessage& slot = nextSlot();
    slot.bytes.swap(bytes);
    bytes.clear();
    slot.binary = binary;
  }
  // Nothing waits and nothing is on its way.
  bool empty() const { return count_ == 0; }
  bool writing() const { return writing_; }
  // What waits, and is on its way, unread by the page.
  std::size_t bytes() const { return bytes_; }

  // Writes the first message unless one is on its way, then calls `written(error)`;
  // `written` holds the socket that holds this outbox, which keeps both alive.
  template <class WebSocket, class Written>
  void writeFirst(WebSocket& ws, Written written) {
    if (writing_ || count_ == 0) return;
    writing_ = true;
    const SocketMessage& first = slots_[first_];
    ws.binary(first.binary);
    ws.async_write(boost::asio::buffer(first.bytes),
                   [this, written = std::move(written)](boost::beast::error_code error, std::size_t) mutable {
                     writing_ = false;
                     popFirst();
                     written(error);
                   });
  }

 private:
  // Room kept past a burst: a few messages' worth.
  static constexpr std::size_t slotsKept = 8;
  static constexpr std::size_t bytesKeptPerSlot = 4096;

  // A ring of slots, in their order from `first_`; each keeps its string's room.
  SocketMessage& nextSlot() {
    if (count_ == slots_.size()) {
      // Full: the ring is laid out again, oldest first, with room for more.
      std::vector<SocketMessage> grown;
      grown.reserve(slots_.size() * 2 + 2);
      for (std::size_t i = 0; i < count_; ++i) grown.push_back(std::move(slots_[(first_ + i) % slots_.size()]));
      grown.resize(grown.capacity());
      slots_ = std::move(grown);
      first_ = 0;
    }
    return slots_[(first_ + count_++) % slots_.size()];
  }

  void popFirst() {
    SocketMessage& done = slots_[first_];
    bytes_ -= done.bytes.size();
    done.bytes.clear();
    if (done.bytes.capacity() > bytesKeptPerSlot) std::string().swap(done.bytes);
    first_ = (first_ + 1) % slots_.size();
    --count_;
    if (count_ == 0 && slots_.size() > slotsKept) {
      slots_.resize(slotsKept);
      slots_.shrink_to_fit();
      first_ = 0;
    }
  }

  std::vector<SocketMessage> slots_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
  bool writing_ = false;
};

}  // namespace serve
