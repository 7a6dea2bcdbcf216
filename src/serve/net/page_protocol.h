#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace serve {

struct LessonEnding;

// The protocol of a lesson's socket with its page, as plain text. A page's first message on its lesson's socket: "new" or "attach ID",
// either followed by " seat=PC07" when the page's address names its seat.
struct PageHello {
  // nullopt for "new".
  std::optional<std::string> attachId;
  // Empty when none was named, or one that is no seat.
  std::string seat;
};

// nullopt for a message that is neither; a seat that is no seat is left out, not refused.
std::optional<PageHello> readPageHello(std::string_view text);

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
std::string refusalNews(std::string_view reason);
std::string takenOverNews(bool held);
std::string replacedNews();
std::string endingNews(const LessonEnding& ending);
// The class's pause: {"paused":false}, {"paused":true} or, lifting by itself, {"paused":true,"secondsLeft":N}.
std::string pauseNews(bool paused, std::optional<long long> secondsLeft);
// {"pace":N}: the lesson's waits that follow its speed last N times as long.
std::string paceNews(int pace);

}  // namespace serve
