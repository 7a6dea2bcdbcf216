/*
 * Turns notes into bytes of a mapped file and back. Making a board writes and maps a zeroed file;
 * lessons then take slots from a free list behind a mutex, and each note is copied into the
 * mapping without that lock, since a slot has one holder at a time. Reading picks, slot by slot,
 * the newer half that passes its check. Making truncates the file of that name, so an earlier
 * server's notes must be read first.
 */
#include "serve/journal/screen_board.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <boost/crc.hpp>
#include <cerrno>
#include <cstring>

namespace serve {

namespace {

constexpr std::string_view boardMark = "VELMORAB";
constexpr std::uint16_t boardVersion = 1;
constexpr std::size_t headBytes = 64;
constexpr std::size_t halfBytes = 32;
constexpr std::size_t slotBytes = 2 * halfBytes;
// No server holds more lessons than this; a larger file is no board of ours.
constexpr std::size_t mostSlots = 1 << 20;

using Half = std::array<unsigned char, halfBytes>;

void put(unsigned char* at, std::uint64_t value, int size) {
  for (int i = 0; i < size; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint64_t get(const unsigned char* at, int size) {
  std::uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

std::uint32_t crcOf(const unsigned char* bytes, std::size_t size) {
  boost::crc_32_type crc;
  crc.process_bytes(bytes, size);
  return crc.checksum();
}

Half halfOf(const ScreenBoard::Note& note, std::uint32_t number) {
  Half half{};
  put(&half[4], number, 4);
  put(&half[8], note.journal, 8);
  put(&half[16], note.length, 4);
  put(&half[20], note.screen, 4);
  put(&half[24], static_cast<std::uint64_t>(note.step), 8);
  // Last, because the checksum covers bytes 4 to 31, the number among them, which must all be in
  // place.
  put(&half[0], crcOf(&half[4], halfBytes - 4), 4);
  return half;
}

struct ReadHalf {
  bool whole = false;
  std::uint32_t number = 0;
  ScreenBoard::Note note;
};

ReadHalf readHalf(const unsigned char* at) {
  ReadHalf half;
  half.whole = get(at, 4) == crcOf(at + 4, halfBytes - 4);
  half.number = static_cast<std::uint32_t>(get(at + 4, 4));
  half.note = {get(at + 8, 8), static_cast<std::uint32_t>(get(at + 16, 4)), static_cast<console::Steps>(get(at + 24, 8)),
               static_cast<std::uint32_t>(get(at + 20, 4))};
  return half;
}

// Of a slot's two halves the newer whole one; a half never written is whole and names no journal.
ScreenBoard::Note newerOf(const unsigned char* slot) {
  const ReadHalf first = readHalf(slot);
  const ReadHalf second = readHalf(slot + halfBytes);
  // With neither half whole the note is empty. A slot still all zeros ends here too: the CRC-32 of
  // 28 zero bytes is not the 0 stored before them.
  if (!first.whole) return second.whole ? second.note : ScreenBoard::Note{};
  if (!second.whole) return first.note;
  // The signed difference keeps the order when the number wraps: with first 0xFFFFFFFF and second
  // 0 it is 1, so the second is newer; with first 2 and second 1 it is -1, so the first is.
  return static_cast<std::int32_t>(second.number - first.number) > 0 ? second.note : first.note;
}

std::string headOf(std::size_t slots) {
  std::string head(headBytes, '\0');
  head.replace(0, boardMark.size(), boardMark);
  auto* bytes = reinterpret_cast<unsigned char*>(head.data());
  put(bytes + boardMark.size(), boardVersion, 2);
  put(bytes + boardMark.size() + 2, slots, 4);
  return head;
}

}  // namespace

std::uint64_t journalTag(std::string_view name) {
  // FNV-1a; never 0, which names no journal.
  std::uint64_t hash = 14695981039346656037ull;
  // Through unsigned char, so that a byte from 0x80 up gives the same tag whether or not char is
  // signed.
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return hash == 0 ? 1 : hash;
}

std::unique_ptr<ScreenBoard> ScreenBoard::make(int folder, const char* name, std::size_t slots, std::string& error) {
  const auto failed = [&](int code) {
    error = std::strerror(code);
    return nullptr;
  };
  // Kept within what `read` accepts: 0 becomes 1, and 2000000 becomes 1048576.
  slots = std::min(std::max<std::size_t>(slots, 1), mostSlots);
  console::FileDescriptor file = console::openIn(folder, name, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
  if (!file) return failed(errno);
  // Zeros written and synced, not a hole: no note ever needs room on the disk.
  std::string bytes = headOf(slots);
  bytes.resize(headBytes + slots * slotBytes, '\0');
  if (const int code = console::writeAll(file.get(), bytes)) return failed(code);
  if (const int code = console::syncData(file.get())) return failed(code);
  console::SharedMapping mapping = console::mapShared(file.get(), bytes.size());
  if (!mapping) return failed(errno);
  return std::unique_ptr<ScreenBoard>(new ScreenBoard(std::move(file), std::move(mapping), slots));
}

std::map<std::uint64_t, ScreenBoard::Note> ScreenBoard::read(int folder, const char* name) {
  std::map<std::uint64_t, Note> notes;
  // O_NONBLOCK keeps the open from waiting for a writer should the name be a FIFO; the check for a
  // regular file then turns it away.
  const console::FileDescriptor file = console::openIn(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  struct stat status {};
  if (!file || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return notes;
  const auto size = static_cast<std::size_t>(status.st_size);
  if (size < headBytes || size > headBytes + mostSlots * slotBytes) return notes;
  std::string bytes(size, '\0');
  std::size_t got = 0;
  console::readUpTo(file.get(), bytes.data(), bytes.size(), got);
  if (got < headBytes || !std::string_view(bytes).starts_with(boardMark)) return notes;
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  if (get(at + boardMark.size(), 2) != boardVersion) return notes;
  // The head's count is held to the whole slots really read: with 200 bytes got and a count of 5,
  // (200 - 64) / 64 leaves 2.
  const std::size_t slots = std::min<std::size_t>(get(at + boardMark.size() + 2, 4), (got - headBytes) / slotBytes);
  for (std::size_t i = 0; i < slots; ++i) {
    const Note note = newerOf(at + headBytes + i * slotBytes);
    if (note.journal != 0) notes[note.journal] = note;
  }
  return notes;
}

ScreenBoard::ScreenBoard(console::FileDescriptor file, console::SharedMapping mapping, std::size_t slots)
    : file_(std::move(file)), mapping_(std::move(mapping)), numbers_(slots, 0) {
  free_.reserve(slots);
  // Highest first, as `take` pops from the back: slot 0 is the first handed out.
  for (std::size_t i = slots; i > 0; --i) free_.push_back(i - 1);
}

ScreenBoard::~ScreenBoard() = default;

std::unique_ptr<ScreenBoard::Slot> ScreenBoard::take() {
  std::lock_guard lock(mutex_);
  if (free_.empty()) return nullptr;
  const std::size_t index = free_.back();
  free_.pop_back();
  // The slot keeps a bare pointer to this board and uses it when it goes, so the board must
  // outlive its slots.
  return std::unique_ptr<Slot>(new Slot(this, index));
}

void ScreenBoard::giveBack(std::size_t index) {
  std::lock_guard lock(mutex_);
  free_.push_back(index);
}

ScreenBoard::Slot::Slot(Slot&& other) noexcept
    : board_(std::exchange(other.board_, nullptr)), index_(other.index_) {}

ScreenBoard::Slot::~Slot() {
  if (!board_) return;
  // Cleared before it is given back: afterwards another thread may take the index and write the
  // same number and halves. The older half may still hold a note, but the empty one has the higher
  // number and wins.
  clear();
  board_->giveBack(index_);
}

// The half not written last, so that the other stands should this one be cut off.
void ScreenBoard::Slot::note(const Note& note) {
  // Numbers start at 0, so a slot's first note is number 1 and goes to the half at byte 32, the
  // second to byte 0. A slot moved from has no board and must not be noted.
  const std::uint32_t number = ++board_->numbers_[index_];
  const Half half = halfOf(note, number);
  unsigned char* slot = board_->mapping_.bytes() + headBytes + index_ * slotBytes;
  std::memcpy(slot + (number % 2) * halfBytes, half.data(), half.size());
}

}  // namespace serve
