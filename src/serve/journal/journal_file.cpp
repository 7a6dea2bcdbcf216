#include "serve/journal/journal_file.h"

#include <boost/crc.hpp>

#include <algorithm>

namespace serve {

namespace {

using console::web::JournalRecord;
using Kind = JournalRecord::Kind;

constexpr std::string_view mark = "VELMORAJ";
constexpr char headerKind = 'H';
constexpr char stopKind = 'T';
constexpr char placeKind = 'P';
constexpr std::size_t framing = 1 + 2 + 4;
constexpr std::size_t mostKeys = 4096;
// The longest contents any record has: the set of items a run plays, as long as
// a record's length can say (a set of 99 long items takes about a third of it).
constexpr std::size_t longestRecord = 0xFFFF;

void put(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void putText(std::string& out, std::string_view text) {
  const std::size_t length = std::min<std::size_t>(text.size(), 255);
  put(out, length, 1);
  out.append(text.substr(0, length));
}

std::uint32_t crcOf(std::string_view bytes) {
  boost::crc_32_type crc;
  crc.process_bytes(bytes.data(), bytes.size());
  return crc.checksum();
}

void frame(char kind, const std::string& contents, std::string& out) {
  const std::size_t start = out.size();
  out.push_back(kind);
  put(out, contents.size(), 2);
  out += contents;
  put(out, crcOf(std::string_view(out).substr(start)), 4);
}

// Reads the numbers and texts of one record's contents; any overrun marks it bad.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  std::uint64_t number(int size) {
    if (bytes_.size() < static_cast<std::size_t>(size)) {
      bad_ = true;
      return 0;
    }
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) value |= std::uint64_t{static_cast<unsigned char>(bytes_[i])} << (8 * i);
    bytes_.remove_prefix(static_cast<std::size_t>(size));
    return value;
  }
  long long signedNumber() { return static_cast<long long>(number(8)); }
  std::string text() {
    const std::size_t length = number(1);
    if (bytes_.size() < length) {
      bad_ = true;
      return {};
    }
    std::string value(bytes_.substr(0, length));
    bytes_.remove_prefix(length);
    return value;
  }
  std::string rest() {
    std::string value(bytes_);
    bytes_ = {};
    return value;
  }
  // Every byte read, none left over.
  bool whole() const { return !bad_ && bytes_.empty(); }

 private:
  std::string_view bytes_;
  bool bad_ = false;
};

std::string stepAndKeys(const JournalRecord& record) {
  std::string out;
  put(out, static_cast<std::uint64_t>(record.step), 8);
  put(out, record.keys.size(), 2);
  for (const console::Keystroke key : record.keys) {
    out.push_back(static_cast<char>(key.character));
    out.push_back(static_cast<char>(key.scanCode));
  }
  return out;
}

bool readStepAndKeys(Reader& in, JournalRecord& record) {
  record.step = in.signedNumber();
  const std::size_t count = in.number(2);
  if (count > mostKeys) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const auto character = static_cast<unsigned char>(in.number(1));
    record.keys.push_back({character, static_cast<std::uint8_t>(in.number(1))});
  }
  return in.whole();
}

bool readClock(Reader& in, JournalRecord& record) {
  console::LocalTime& t = record.time;
  t.year = static_cast<int>(in.number(2));
  for (int* field : {&t.month, &t.day, &t.hour, &t.minute, &t.second, &t.centisecond})
    *field = static_cast<int>(in.number(1));
  return in.whole();
}

bool readHeader(Reader& in, JournalHeader& header) {
  header.serial = static_cast<int>(in.number(4));
  header.stepNs = in.signedNumber();
  header.openedAt = in.signedNumber();
  header.lessonId = in.text();
  header.programVersion = in.text();
  return in.whole() && !header.lessonId.empty() && header.stepNs > 0;
}

// One record of the course; false when its contents do not fit its kind.
bool readCourseRecord(char kind, Reader& in, JournalRecord& record) {
  record.kind = static_cast<Kind>(kind);
  switch (record.kind) {
    case Kind::runStart:
    case Kind::keys: return readStepAndKeys(in, record) && record.step >= 0;
    case Kind::clock: return readClock(in, record);
    case Kind::reached:
    case Kind::shown:
      record.step = in.signedNumber();
      record.screen = static_cast<std::uint32_t>(in.number(4));
      return in.whole() && record.step >= 0;
    case Kind::pace:
      record.step = in.signedNumber();
      record.pace = static_cast<int>(in.number(1));
      return in.whole() && record.step >= 0 && record.pace >= 1;
    case Kind::itemSet:
      record.items = in.rest();
      return !record.items.empty();
  }
  return false;
}

// The length of the whole record that starts at `at`, framing included; 0 when
// none does there: cut short, or its checksum does not match.
std::size_t wholeRecordAt(std::string_view bytes, std::size_t at) {
  const std::string_view rest = bytes.substr(at);
  if (rest.size() < framing) return 0;
  const std::size_t length = static_cast<unsigned char>(rest[1]) | static_cast<unsigned char>(rest[2]) << 8;
  if (rest.size() < length + framing) return 0;
  Reader checksum(rest.substr(length + 3, 4));
  if (checksum.number(4) != crcOf(rest.substr(0, length + 3))) return 0;
  return length + framing;
}

// Whether a whole record starts anywhere after a bad one at `bad`. A write cut
// short by a crash or a power cut leaves only its own bytes, or a block of
// zeros, at the end; a record written after them means the bad one is damage.
// Only what a record can be is tried: a kind a letter, no longer than the longest.
bool goodRecordAfter(std::string_view bytes, std::size_t bad) {
  if (bytes.find_first_not_of('\0', bad) == std::string_view::npos) return false;
  for (std::size_t at = bad + 1; at + framing <= bytes.size(); ++at) {
    if (bytes[at] < 'A' || bytes[at] > 'Z') continue;
    const std::size_t length = static_cast<unsigned char>(bytes[at + 1]) | static_cast<unsigned char>(bytes[at + 2]) << 8;
    if (length <= longestRecord && wholeRecordAt(bytes, at) != 0) return true;
  }
  return false;
}

JournalContents damaged(JournalContents contents, std::string what) {
  contents.damage = std::move(what);
  contents.course.clear();
  return contents;
}

}  // namespace

std::string journalStart(const JournalHeader& header) {
  std::string bytes(mark);
  put(bytes, journalVersion, 2);
  std::string contents;
  put(contents, static_cast<std::uint64_t>(header.serial), 4);
  put(contents, static_cast<std::uint64_t>(header.stepNs), 8);
  put(contents, static_cast<std::uint64_t>(header.openedAt), 8);
  putText(contents, header.lessonId);
  putText(contents, header.programVersion);
  frame(headerKind, contents, bytes);
  return bytes;
}

void appendRecord(const JournalRecord& record, std::string& bytes) {
  std::string contents;
  switch (record.kind) {
    case Kind::runStart:
    case Kind::keys: contents = stepAndKeys(record); break;
    case Kind::clock:
      put(contents, static_cast<std::uint64_t>(record.time.year), 2);
      for (int field : {record.time.month, record.time.day, record.time.hour, record.time.minute, record.time.second,
                        record.time.centisecond})
        put(contents, static_cast<std::uint64_t>(field), 1);
      break;
    case Kind::reached:
    case Kind::shown:
      put(contents, static_cast<std::uint64_t>(record.step), 8);
      put(contents, record.screen, 4);
      break;
    case Kind::pace:
      put(contents, static_cast<std::uint64_t>(record.step), 8);
      put(contents, static_cast<std::uint64_t>(std::clamp(record.pace, 1, 255)), 1);
      break;
    case Kind::itemSet: contents = record.items.substr(0, longestRecord); break;
  }
  frame(static_cast<char>(record.kind), contents, bytes);
}

void appendStop(bool saved, std::string& bytes) { frame(stopKind, std::string(1, saved ? '\1' : '\0'), bytes); }

void appendPlace(const LessonPlace& place, std::string& bytes) {
  std::string contents;
  putText(contents, place.seat);
  putText(contents, place.address);
  putText(contents, place.device);
  frame(placeKind, contents, bytes);
}

JournalContents readJournal(std::string_view bytes) {
  JournalContents contents;
  if (bytes.size() < mark.size() + 2) return damaged(std::move(contents), "cut short before its first record");
  if (bytes.substr(0, mark.size()) != mark) return damaged(std::move(contents), "not a lesson journal");
  const auto version = static_cast<unsigned>(static_cast<unsigned char>(bytes[mark.size()]) |
                                             static_cast<unsigned char>(bytes[mark.size() + 1]) << 8);
  if (version != journalVersion)
    return damaged(std::move(contents), "of format version " + std::to_string(version) + ", this server reads version " +
                                            std::to_string(journalVersion));
  std::size_t at = mark.size() + 2;
  int records = 0;
  bool started = false;
  while (at < bytes.size()) {
    const std::size_t length = wholeRecordAt(bytes, at);
    if (length == 0) {
      // A torn tail is the end of the journal; a bad record with good ones after it is damage.
      if (goodRecordAfter(bytes, at))
        return damaged(std::move(contents), "damaged at byte " + std::to_string(at) + " (its checksum does not match)");
      break;
    }
    const std::string_view whole = bytes.substr(at, length);
    const char kind = whole[0];
    Reader in(whole.substr(3, length - framing));
    bool good = false;
    if (records == 0) {
      good = kind == headerKind && readHeader(in, contents.header);
    } else if (kind == stopKind) {
      const std::uint64_t saved = in.number(1);
      good = in.whole() && started;
      contents.savedAtStop = saved != 0;
    } else if (kind == placeKind) {
      std::string seat = in.text();
      std::string address = in.text();
      // A journal of a server before devices were known has no device.
      std::string device = in.whole() ? std::string() : in.text();
      contents.place = {std::move(seat), std::move(address), std::move(device)};
      good = in.whole() && started;
    } else {
      JournalRecord record;
      good = (records == 1) == (kind == static_cast<char>(Kind::runStart)) && readCourseRecord(kind, in, record);
      if (good) contents.course.push_back(std::move(record));
      started = true;
      contents.savedAtStop = false;
    }
    if (!good) return damaged(std::move(contents), "damaged at byte " + std::to_string(at) + " (a record out of place)");
    ++records;
    at += whole.size();
    contents.wholeLength = at;
  }
  if (!started) return damaged(std::move(contents), "cut short in its first records");
  return contents;
}

}  // namespace serve
