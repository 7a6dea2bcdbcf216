#include "serve/net/page_protocol.h"

#include "serve/http/json_text.h"
#include "serve/lessons/served_lesson.h"

namespace serve {

namespace {

constexpr std::size_t longestSeat = 16;
constexpr std::string_view newWord = "new";
constexpr std::string_view attachWord = "attach ";
constexpr std::string_view seatWord = " seat=";

bool isSeatCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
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
  if (const std::size_t at = text.find(seatWord); at != std::string_view::npos) {
    const std::string_view seat = text.substr(at + seatWord.size());
    if (isSeat(seat)) hello.seat = seat;
    text = text.substr(0, at);
  }
  if (text == newWord) return hello;
  if (!text.starts_with(attachWord)) return std::nullopt;
  hello.attachId = std::string(text.substr(attachWord.size()));
  return hello;
}

std::string classroomJson(const ClassroomFacts& classroom) {
  return "{\"name\":" + jsonString(classroom.name) + ",\"capitals\":" +
         (classroom.pageCapitals ? "\"page\"" : "\"lesson\"") + "}";
}

std::string lessonNews(std::string_view id) { return "{\"lesson\":" + jsonString(id) + "}"; }

std::string refusalNews(std::string_view reason) { return "{\"refused\":" + jsonString(reason) + "}"; }

std::string takenOverNews(bool held) { return held ? R"({"takenOver":true})" : R"({"takenOver":false})"; }

std::string replacedNews() { return R"({"replaced":true})"; }

std::string pauseNews(bool paused, std::optional<long long> secondsLeft) {
  if (!paused) return R"({"paused":false})";
  if (!secondsLeft) return R"({"paused":true})";
  return "{\"paused\":true,\"secondsLeft\":" + std::to_string(*secondsLeft) + "}";
}

std::string paceNews(int pace) { return "{\"pace\":" + std::to_string(pace) + "}"; }

std::string endingNews(const LessonEnding& ending) {
  // The page keeps its lesson and comes back to it once the server is back.
  if (ending.kept) return R"({"serverStopped":true})";
  switch (ending.kind) {
    case LessonEnding::Kind::finished: return R"({"ended":"finished"})";
    case LessonEnding::Kind::cutOff: return R"({"ended":"cut off"})";
    case LessonEnding::Kind::failed: break;
  }
  return "{\"ended\":\"failed\",\"report\":" + jsonString(ending.failureReport) +
         ",\"explanation\":" + jsonString(ending.failureExplanation) + "}";
}

}  // namespace serve
