#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/class_report_keeper.h"
#include "serve/http_reply.h"
#include "serve/lesson_registry.h"
#include "serve/wrong_token_brake.h"

namespace serve {

inline constexpr std::string_view wallSocketPath = "/teacher/wall";
// The wall's socket names this protocol, and carries the token as a second
// one, "bearer.TOKEN": a page's script cannot give a socket any other header.
inline constexpr std::string_view wallProtocol = "velmora-wall";
inline constexpr std::string_view bearerProtocolPrefix = "bearer.";

// Whether a socket's request names the wall's protocol, which the answer then names too.
bool offersWallProtocol(const Request& request);

struct TeacherSettings {
  std::string token;
  BrakeSettings brake;
  // Keys one request may type; a lesson takes 256 at most anyway.
  std::size_t keysPerRequest = 64;
  // How often the class report looks for new result files.
  std::chrono::milliseconds reportLookEvery = std::chrono::seconds(1);
};

// The teacher's side of the server: the routes under /teacher/ and the check
// of the wall's socket, all behind the token. The page /teacher itself is one
// of the built-in files and holds no secret.
class TeacherDesk {
 public:
  TeacherDesk(TeacherSettings settings, LessonRegistry& registry);

  struct Answer {
    Response response;
    // The brake's wait: the refusal of a wrong token is sent after it, or,
    // `again`, the request is asked again after it; then answered() is told.
    std::chrono::milliseconds wait{0};
    bool again = false;
    // Close the connection without any answer.
    bool drop = false;
  };

  // A request whose path starts with /teacher/; `address` is the peer's.
  Answer answer(const Request& request, std::string_view path, const std::string& address);
  // The upgrade to the wall's socket: a refusal unless it carries the token.
  std::optional<Answer> admitWall(const Request& request, const std::string& address);
  void answered(const std::string& address) { brake_.answered(address); }

  // Every lesson the wall shows, in its order.
  std::vector<LessonSnapshot> wall() const;
  LessonRegistry& registry() { return registry_; }
  // The newest class report; nullptr until one is made.
  std::shared_ptr<const ReportCopy> report() const;
  // The page security of the teacher's page, which shows the report's page in a frame.
  std::string pageSecurity(std::string_view studentPages) const;

 private:
  // The brake's verdict on the token, compared by `matches` when its turn has come: nothing for the right one.
  std::optional<Answer> checkToken(const Request& request, const std::string& address, const std::function<bool()>& matches);
  Response lessonRoute(const Request& request, std::string_view rest);
  Response typeKeys(const Request& request, ServedLesson& lesson, const std::vector<std::string>& names);
  Response reportRoute(const Request& request, std::string_view rest);

  const TeacherSettings settings_;
  LessonRegistry& registry_;
  WrongTokenBrake brake_;
  const std::string reportStyle_;
  std::unique_ptr<ClassReportKeeper> reportKeeper_;
};

}  // namespace serve
