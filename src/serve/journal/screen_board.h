#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "console/host/file_calls.h"

namespace serve {

// Where the lessons note the screen each wait begins on when their journal has
// nothing else to write: a file of the journals' folder with a slot per lesson,
// in memory shared with the file, so that a note is a store, not a write. Like
// a journal's own write it outlasts the server's end, not a power cut. A note
// holds for the journal it names as long as that journal still ends where it
// ended then; a server that comes back puts it into that journal.
//
// The file: "VELMORAB", its version (2 bytes), the count of slots (4 bytes),
// zeros to byte 64; then the slots, 64 bytes each, two halves of 32 written in
// turn, so that a note cut off half-written leaves the one before it: a half's
// CRC-32 of its other 28 bytes (4), its number (4; the higher one is the newer,
// as they wrap), the journal (8: journalTag of its name, 0 for none), the
// journal's length then (4), the screen's checksum (4) and the step (8);
// numbers little-endian.
class ScreenBoard {
 public:
  struct Note {
    std::uint64_t journal = 0;
    std::uint32_t length = 0;
    console::Steps step = 0;
    std::uint32_t screen = 0;

    friend bool operator==(const Note&, const Note&) = default;
  };

  // A lesson's slot, noted only from its turns; given back, empty, when it goes.
  class Slot {
   public:
    Slot(Slot&& other) noexcept;
    Slot& operator=(Slot&&) = delete;
    Slot(const Slot&) = delete;
    ~Slot();
    void note(const Note& note);
    // Nothing noted any more: its journal starts afresh, or is gone.
    void clear() { note({}); }

   private:
    friend class ScreenBoard;
    Slot(ScreenBoard* board, std::size_t index) : board_(board), index_(index) {}
    ScreenBoard* board_;
    std::size_t index_;
  };

  // A board of `slots`, empty, in place of the one in `folder` named `name`;
  // nullptr, with `error` set, when it cannot be made (a full disk).
  static std::unique_ptr<ScreenBoard> make(int folder, const char* name, std::size_t slots, std::string& error);
  // What the board of a server before this one holds, by journal; nothing when there is none.
  static std::map<std::uint64_t, Note> read(int folder, const char* name);
  ~ScreenBoard();
  ScreenBoard(const ScreenBoard&) = delete;
  ScreenBoard& operator=(const ScreenBoard&) = delete;

  // A free slot, from any thread; none when every one is taken.
  std::unique_ptr<Slot> take();

 private:
  ScreenBoard(console::FileDescriptor file, console::SharedMapping mapping, std::size_t slots);
  void giveBack(std::size_t index);

  const console::FileDescriptor file_;
  const console::SharedMapping mapping_;
  // Each slot's last half's number, which goes on from one lesson to the next in it.
  std::vector<std::uint32_t> numbers_;
  std::mutex mutex_;
  std::vector<std::size_t> free_;
};

// What a board names a journal by: its file's name, hashed.
std::uint64_t journalTag(std::string_view name);

}  // namespace serve
