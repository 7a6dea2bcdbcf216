/*
 * Turns what a page sends, a first message or a list of offered subprotocols, into plain structs,
 * and builds the JSON news that goes back. Both readers share the seat and token checks, and a
 * malformed seat or token leaves its field empty instead of failing the read. The news builders
 * keep no state: fixed answers are literals, and variable text goes through jsonString before it
 * is joined in.
 */
#include "serve/net/page_protocol.h"

#include <algorithm>
#include <utility>

#include "serve/http/json_text.h"
#include "serve/lessons/lesson_registry.h"
#include "serve/lessons/served_lesson.h"

namespace serve {

namespace {

constexpr std::size_t longestSeat = 16;
constexpr std::size_t tokenDigits = 32;
// Two hex digits for each byte of an id.
constexpr std::size_t lessonIdDigits = 2 * lessonIdBytes;
constexpr std::string_view attachWord = "attach ";
// The leading space belongs to the option, so cutting "new seat=PC07" there leaves exactly "new"
// to compare.
constexpr std::string_view seatOption = " seat=";
constexpr std::string_view deviceOption = " device=";

// "attach" is not in this table: it carries an id, so readPageHello matches it by its prefix.
constexpr std::pair<std::string_view, PageHello::Word> plainWords[] = {
    {"new", PageHello::Word::newLesson},
    {"ask", PageHello::Word::ask},
    {"continue", PageHello::Word::resume},
    {"replace", PageHello::Word::replace},
};

bool isSeatCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// Capitals fail: "ab" can pass with two digits, "AB" cannot.
bool isHex(std::string_view text, std::size_t digits) {
  return text.size() == digits &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isToken(std::string_view text) { return isHex(text, tokenDigits); }

constexpr std::string_view lessonPrefix = "lesson.";
constexpr std::string_view devicePrefix = "device.";
constexpr std::string_view seatPrefix = "seat.";

// The value of a named subprotocol, once each: a second one of the same name spoils both.
void takeOnce(std::string_view value, bool valid, std::string& into, bool& spoiled) {
  // Without this flag a third value would find `into` emptied and be taken as the first.
  if (spoiled) return;
  // A valid seat or token has at least one character, so a filled `into` means that one was taken
  // before.
  if (!into.empty() || !valid) {
    spoiled = true;
    into.clear();
    return;
  }
  into = value;
}

// Where the next option starts, from `from` on: each runs up to the next one.
std::size_t nextOption(std::string_view text, std::size_t from) {
  // npos is the largest size_t, so the minimum is npos only when neither option is found.
  return std::min(text.find(seatOption, from), text.find(deviceOption, from));
}

}  // namespace

bool isSeat(std::string_view text) {
  if (text.empty() || text.size() > longestSeat) return false;
  for (const char c : text) {
    if (!isSeatCharacter(c)) return false;
  }
  return true;
}

std::optional<PageHello> readPageHello(std::string_view text) {
  PageHello hello;
  // In "attach 12 seat=PC07" the option starts at 9, so the word is "attach 12"; the value starts
  // at 9 + 6 = 15 and runs to the end. Without options `at` is npos and the word is the whole
  // text.
  std::size_t at = nextOption(text, 0);
  const std::string_view word = text.substr(0, at);
  while (at != std::string_view::npos) {
    const bool seat = text.substr(at).starts_with(seatOption);
    const std::size_t start = at + (seat ? seatOption : deviceOption).size();
    at = nextOption(text, start);
    const std::string_view value = text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    // The last valid value wins, and an invalid one leaves an earlier one in place; takeOnce is
    // stricter with repeats.
    if (seat && isSeat(value)) hello.seat = value;
    if (!seat && isToken(value)) hello.device = value;
  }
  for (const auto& [name, meaning] : plainWords) {
    // The whole word must match: "news" is no "new".
    if (word == name) {
      hello.word = meaning;
      return hello;
    }
  }
  if (!word.starts_with(attachWord)) return std::nullopt;
  hello.word = PageHello::Word::attach;
  // The id is taken as written, without a check of its length or digits.
  hello.attachId = std::string(word.substr(attachWord.size()));
  return hello;
}

OfferedProtocols readOfferedProtocols(const Request& request) {
  OfferedProtocols offered;
  bool lessonSpoiled = false, deviceSpoiled = false, seatSpoiled = false;
  forEachProtocol(request, [&](std::string_view protocol) {
    // A protocol that matches no name or prefix is passed over.
    if (protocol == namedProtocol) offered.named = true;
    else if (protocol == helloProtocol) offered.hello = true;
    else if (protocol.starts_with(lessonPrefix)) {
      const std::string_view id = protocol.substr(lessonPrefix.size());
      takeOnce(id, isHex(id, lessonIdDigits), offered.lessonId, lessonSpoiled);
    } else if (protocol.starts_with(devicePrefix)) {
      const std::string_view token = protocol.substr(devicePrefix.size());
      takeOnce(token, isToken(token), offered.device, deviceSpoiled);
    } else if (protocol.starts_with(seatPrefix)) {
      const std::string_view seat = protocol.substr(seatPrefix.size());
      takeOnce(seat, isSeat(seat), offered.seat, seatSpoiled);
    }
  });
  return offered;
}

std::string classroomJson(const ClassroomFacts& classroom) {
  return "{\"name\":" + jsonString(classroom.name) + ",\"capitals\":" +
         (classroom.pageCapitals ? "\"page\"" : "\"lesson\"") + "}";
}

std::string lessonNews(std::string_view id) { return "{\"lesson\":" + jsonString(id) + "}"; }

// Null is an answer of its own here: no lesson waits.
std::string waitingNews(const LessonSnapshot* waiting) {
  if (!waiting) return R"({"waiting":null})";
  return "{\"waiting\":{\"loginName\":" + jsonString(waiting->loginName) +
         ",\"itemNumber\":" + std::to_string(waiting->itemNumber) + "}}";
}

std::string refusalNews(std::string_view reason) { return "{\"refused\":" + jsonString(reason) + "}"; }

std::string takenOverNews(bool held) { return held ? R"({"takenOver":true})" : R"({"takenOver":false})"; }

std::string replacedNews() { return R"({"replaced":true})"; }

std::string pauseNews(bool paused, std::optional<long long> secondsLeft) {
  // Seconds given for a class that is not paused are left out.
  if (!paused) return R"({"paused":false})";
  if (!secondsLeft) return R"({"paused":true})";
  return "{\"paused\":true,\"secondsLeft\":" + std::to_string(*secondsLeft) + "}";
}

std::string paceNews(int pace) { return "{\"pace\":" + std::to_string(pace) + "}"; }

std::string endingNews(const LessonEnding& ending) {
  // The page keeps its lesson and comes back to it once the server is back.
  if (ending.kept) return R"({"serverStopped":true})";
  // An ending that is kept has returned already, whatever its kind. Only `failed` leaves the
  // switch, since its answer is put together from two texts.
  switch (ending.kind) {
    case LessonEnding::Kind::finished: return R"({"ended":"finished"})";
    case LessonEnding::Kind::cutOff: return R"({"ended":"cut off"})";
    case LessonEnding::Kind::failed: break;
  }
  return "{\"ended\":\"failed\",\"report\":" + jsonString(ending.failureReport) +
         ",\"explanation\":" + jsonString(ending.failureExplanation) + "}";
}

}  // namespace serve
