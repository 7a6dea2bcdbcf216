#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/class_report_keeper.h"
#include "serve/http_reply.h"
#include "serve/lesson_registry.h"
#include "serve/password_checker.h"
#include "serve/session_cookie.h"
#include "serve/teacher_sessions.h"
#include "serve/wrong_token_brake.h"

namespace serve {

inline constexpr std::string_view wallSocketPath = "/teacher/wall";
// The wall's socket names this protocol, and carries the token as a second
// one, "bearer.TOKEN": a page's script cannot give a socket any other header.
inline constexpr std::string_view wallProtocol = "velmora-wall";
inline constexpr std::string_view bearerProtocolPrefix = "bearer.";
// The teacher's password, form-encoded as the field "password", for a session cookie.
inline constexpr std::string_view signInPath = "/teacher/sign-in";

// Whether a socket's request names the wall's protocol, which the answer then names too.
bool offersWallProtocol(const Request& request);

struct TeacherSettings {
  std::string token;
  BrakeSettings brake;
  // Keys one request may type; a lesson takes 256 at most anyway.
  std::size_t keysPerRequest = 64;
  // How often the class report looks for new result files.
  std::chrono::milliseconds reportLookEvery = std::chrono::seconds(1);
  // The classroom's state folder, which keeps the teacher's password; without one, nobody signs in.
  std::optional<std::filesystem::path> stateFolder;
  CookieSettings cookie;
  TeacherSessions::Settings sessions;
};

// The teacher's side of the server: the routes under /teacher/ and the check
// of the wall's socket, all behind the token or a signed-in session. The page
// /teacher itself is one of the built-in files and holds no secret.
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

  // A request whose path starts with /teacher/, but the sign-in; `address` is the peer's.
  Answer answer(const Request& request, std::string_view path, const std::string& address);
  // POST /teacher/sign-in: the answer comes later, on another thread, once the password is checked;
  // an answer `again` asks for the request once more after its wait, as the brake's turn has not come.
  void signIn(const Request& request, const std::string& address, std::function<void(Answer)> answered);
  // The upgrade to the wall's socket: a refusal unless it carries the token.
  std::optional<Answer> admitWall(const Request& request, const std::string& address);
  void answered(const std::string& address) { brake_.answered(address); }
  // No more sign-ins: their checks end before the network does.
  void stop();

  // Every lesson the wall shows, in its order.
  std::vector<LessonSnapshot> wall() const;
  LessonRegistry& registry() { return registry_; }
  // The newest class report; nullptr until one is made.
  std::shared_ptr<const ReportCopy> report() const;
  // The page security of the teacher's page, which shows the report's page in a frame.
  std::string pageSecurity(std::string_view studentPages) const;
  // The student page's address, which the teacher's page shows the class with its QR code.
  void joinAt(std::string_view address);

 private:
  enum class Access { none, token, session };
  Access accessOf(const Request& request);
  // The brake's verdict on the token, compared by `matches` when its turn has come: nothing for the right one.
  std::optional<Answer> checkToken(const Request& request, const std::string& address, const std::function<bool()>& matches);
  Answer refusalOf(const Request& request, const WrongTokenBrake::Verdict& verdict);
  Answer sessionRoute(const Request& request, const std::string& address);
  Answer signOut(const Request& request, const std::string& address);
  Answer checkedPassword(const Request& request, const std::string& address, bool matched);
  Response lessonRoute(const Request& request, std::string_view rest);
  Response typeKeys(const Request& request, ServedLesson& lesson, const std::vector<std::string>& names);
  Response stopAll(const Request& request);
  Response setPace(const Request& request, std::string_view id);
  Response pauseAll(const Request& request);
  Response typeAtStage(const Request& request);
  Response joinRoute(const Request& request) const;
  Response reportRoute(const Request& request, std::string_view rest);

  const TeacherSettings settings_;
  LessonRegistry& registry_;
  WrongTokenBrake brake_;
  TeacherSessions sessions_;
  PasswordChecker checker_;
  const std::string reportStyle_;
  std::unique_ptr<ClassReportKeeper> reportKeeper_;
  mutable std::mutex joinMutex_;
  std::string joinJson_;
};

}  // namespace serve
