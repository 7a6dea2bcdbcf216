#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "serve/http/http_reply.h"

namespace serve {

struct LessonEnding;
struct LessonSnapshot;

// The protocol of a lesson's socket with its page, as plain text. A page's first message on its
// lesson's socket:
//   "new"        a new lesson;
//   "attach ID"  the page's own lesson again (after a reload or a lost connection);
//   "ask"        which lesson of the page's device waits, if any (answered, then closed);
//   "continue"   the lesson of the page's device that waits, in this page;
//   "replace"    a new lesson, the one of the page's device that waits stopped as by the teacher;
// each followed by " seat=PC07" when the page's address names its seat and " device=TOKEN" when the
// page's device has its token (32 hex digits that the device keeps and no address shows).
struct PageHello {
  enum class Word { newLesson, attach, ask, resume, replace };
  Word word = Word::newLesson;
  // Only for "attach".
  std::optional<std::string> attachId;
  // Empty when none was named, or one that is no seat.
  std::string seat;
  // The device's token; empty for none, or for one that is no token.
  std::string device;
};

// nullopt for a message that is none of these; a seat or a token that is none is left out, not refused.
std::optional<PageHello> readPageHello(std::string_view text);

// A page that comes back to its lesson may name it in the upgrade of its socket already, among the
// protocols it offers (a page's script can give a socket no other header, and no address or
// access log shows this one):
//   "velmora-named"   the page takes its lesson at the upgrade, and then sends no first message;
//   "velmora-hello"   else it says what it wants in its first message, as above;
//   "lesson.ID", "device.TOKEN", "seat.SEAT"   its lesson, device and seat, as "attach" gives them.
// The answer chooses "velmora-named" when the server holds that lesson for that device, else
// "velmora-hello". A value that is none, or one named twice, counts as not named.
inline constexpr std::string_view namedProtocol = "velmora-named";
inline constexpr std::string_view helloProtocol = "velmora-hello";
struct OfferedProtocols {
  bool named = false;
  bool hello = false;
  // Empty when none was named, or the offer names one that is no id, or more than one.
  std::string lessonId;
  std::string device;
  std::string seat;
};
OfferedProtocols readOfferedProtocols(const Request& request);

// Letters, digits and dashes, 1 to 16 of them.
bool isSeat(std::string_view text);

// What the pages are told of the classroom, at /classroom.json: its name (empty for
// none) and whether the student's page sends letters as capitals.
struct ClassroomFacts {
  std::string name;
  bool pageCapitals = false;
};
std::string classroomJson(const ClassroomFacts& classroom);

// The news the page is told, as JSON text: the lesson it has, why the socket
// refuses it, whether the teacher has the keyboard, that another page took
// the lesson over, and how the lesson ended.
std::string lessonNews(std::string_view id);
// The answer to "ask": whose lesson waits for the device and at which item, or that none does.
std::string waitingNews(const LessonSnapshot* waiting);
std::string refusalNews(std::string_view reason);
std::string takenOverNews(bool held);
std::string replacedNews();
std::string endingNews(const LessonEnding& ending);
// The class's pause: {"paused":false}, {"paused":true} or, lifting by itself, {"paused":true,"secondsLeft":N}.
std::string pauseNews(bool paused, std::optional<long long> secondsLeft);
// {"pace":N}: the lesson's waits that follow its speed last N times as long.
std::string paceNews(int pace);

}  // namespace serve
