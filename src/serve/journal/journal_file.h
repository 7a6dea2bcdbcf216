#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/web/journal_record_sink.h"
#include "serve/journal/lesson_place.h"

namespace serve {

// A lesson's journal on disk: "VELMORAJ", the format's version (2 bytes), then
// records, each its kind (1 byte), its length (2 bytes), its contents and a
// CRC-32 of the three; numbers little-endian. The first record is the header,
// the second the start of the run; a journal always ends where a record ends,
// but for the last record of a write cut short by a power cut. Where the
// lesson's page is may follow the start anywhere; the last one counts. A
// course's records are its start, its keys, its clock readings, the screens
// its waits began and ended on, and its paces (kinds 'S', 'K', 'C', 'W', 'R', 'A').
inline constexpr std::uint16_t journalVersion = 1;

struct JournalHeader {
  std::string lessonId;
  int serial = 0;
  long long stepNs = 0;
  // When the lesson opened, seconds since 1970.
  long long openedAt = 0;
  std::string programVersion;

  friend bool operator==(const JournalHeader&, const JournalHeader&) = default;
};

struct JournalContents {
  JournalHeader header;
  std::vector<console::web::JournalRecord> course;
  // The server stopped after the last record, and the result file then held the course.
  bool savedAtStop = false;
  // Where its page was last, for the teacher's wall until the page is back.
  LessonPlace place;
  // Where the last whole record ends: a torn record beyond it is cut off before more is written.
  std::size_t wholeLength = 0;
  // Empty for a journal that can be replayed; else what is wrong with it.
  std::string damage;
};

JournalContents readJournal(std::string_view bytes);

// The journal's first bytes: its mark, its version and the header record.
std::string journalStart(const JournalHeader& header);
void appendRecord(const console::web::JournalRecord& record, std::string& bytes);
// The server stopped; `saved`: the result file holds the lesson as it stood.
void appendStop(bool saved, std::string& bytes);
void appendPlace(const LessonPlace& place, std::string& bytes);

}  // namespace serve
