#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "serve/http/http_reply.h"
#include "serve/teacher/password_checker.h"
#include "serve/teacher/session_cookie.h"
#include "serve/teacher/teacher_answer.h"
#include "serve/teacher/teacher_sessions.h"
#include "serve/teacher/wrong_token_brake.h"

namespace serve {

inline constexpr std::string_view wallSocketPath = "/teacher/wall";
// The wall's socket names this protocol, and carries the token as a second
// one, "bearer.TOKEN": a page's script cannot give a socket any other header.
inline constexpr std::string_view wallProtocol = "velmora-wall";
inline constexpr std::string_view bearerProtocolPrefix = "bearer.";
// The teacher's password, form-encoded as the field "password", for a session cookie.
inline constexpr std::string_view signInPath = "/teacher/sign-in";
// Whether this browser is signed in: the page asks before it shows the sign-in form.
inline constexpr std::string_view sessionPath = "/teacher/session";
inline constexpr std::string_view signOutPath = "/teacher/sign-out";

// Whether a socket's request names the wall's protocol, which the answer then names too.
bool offersWallProtocol(const Request& request);

struct AccessSettings {
  std::string token;
  BrakeSettings brake;
  // The classroom's state folder, which keeps the teacher's password; without one, nobody signs in.
  std::optional<std::filesystem::path> stateFolder;
  // How the administrator keeps a password there, for a sign-in while there is none.
  std::string passwordCommand = "velmora-serve --set-teacher-password";
  CookieSettings cookie;
  TeacherSessions::Settings sessions;
};

// Who may use the teacher's side: the token, or a session signed in with the
// teacher's password; every guess of either goes through the brake.
class TeacherAccess {
 public:
  explicit TeacherAccess(AccessSettings settings);

  enum class Access { none, token, session };
  // The brake's verdict on the request's access, when its turn has come: nothing when it has one.
  std::optional<TeacherAnswer> admit(const Request& request, const std::string& address, Access& access);
  // GET /teacher/session and POST /teacher/sign-out.
  TeacherAnswer sessionRoute(const Request& request, const std::string& address);
  TeacherAnswer signOut(const Request& request, const std::string& address);
  // POST /teacher/sign-in: the answer comes later, on another thread, once the password is checked;
  // an answer `again` asks for the request once more after its wait, as the brake's turn has not come.
  void signIn(const Request& request, const std::string& address, std::function<void(TeacherAnswer)> answered);
  // The upgrade to the wall's socket: a refusal unless it carries the token.
  std::optional<TeacherAnswer> admitWall(const Request& request, const std::string& address);
  void answered(const std::string& address) { brake_.answered(address); }
  // No more sign-ins: their checks end before the network does.
  void stop();

 private:
  Access accessOf(const Request& request);
  // The brake's verdict on the token, compared by `matches` when its turn has come: nothing for the right one.
  std::optional<TeacherAnswer> checkToken(const Request& request, const std::string& address,
                                          const std::function<bool()>& matches);
  TeacherAnswer refusalOf(const Request& request, const WrongTokenBrake::Verdict& verdict);
  TeacherAnswer checkedPassword(const Request& request, const std::string& address, bool matched);

  const AccessSettings settings_;
  WrongTokenBrake brake_;
  TeacherSessions sessions_;
  PasswordChecker checker_;
};

}  // namespace serve
