#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/http/http_reply.h"
#include "serve/lessons/lesson_registry.h"
#include "serve/teacher/join_route.h"
#include "serve/teacher/lesson_routes.h"
#include "serve/teacher/report_route.h"
#include "serve/teacher/sets_route.h"
#include "serve/teacher/teacher_access.h"
#include "serve/teacher/teacher_answer.h"

namespace serve {

struct TeacherSettings {
  std::string token;
  BrakeSettings brake;
  // Keys one request may type; a lesson takes 256 at most anyway.
  std::size_t keysPerRequest = 64;
  // How often the class report looks for new result files.
  std::chrono::milliseconds reportLookEvery = std::chrono::seconds(1);
  // The classroom's state folder, which keeps the teacher's password; without one, nobody signs in.
  std::optional<std::filesystem::path> stateFolder;
  std::string passwordCommand = "velmora-serve --set-teacher-password";
  CookieSettings cookie;
  TeacherSessions::Settings sessions;
  // How many results wait for the scores folder (lessons/waiting_results.h); none without it.
  std::function<std::size_t()> waitingResults;
};

// The teacher's side of the server: the routes under /teacher/ and the check
// of the wall's socket, all behind the token or a signed-in session (the
// access), over the lessons, the join code and the class report. The page
// /teacher itself is one of the built-in files and holds no secret.
class TeacherDesk {
 public:
  TeacherDesk(TeacherSettings settings, LessonRegistry& registry);

  using Answer = TeacherAnswer;

  // A request whose path starts with /teacher/, but the sign-in; `address` is the peer's.
  Answer answer(const Request& request, std::string_view path, const std::string& address);
  // POST /teacher/sign-in: the answer comes later, on another thread, once the password is checked;
  // an answer `again` asks for the request once more after its wait, as the brake's turn has not come.
  void signIn(const Request& request, const std::string& address, std::function<void(Answer)> answered) {
    access_.signIn(request, address, std::move(answered));
  }
  // The upgrade to the wall's socket: a refusal unless it carries the token.
  std::optional<Answer> admitWall(const Request& request, const std::string& address) {
    return access_.admitWall(request, address);
  }
  void answered(const std::string& address) { access_.answered(address); }
  // No more sign-ins: their checks end before the network does.
  void stop() { access_.stop(); }

  // Every lesson the wall shows, in its order.
  std::vector<LessonSnapshot> wall() const { return lessons_.wall(); }
  LessonRegistry& registry() { return lessons_.registry(); }
  // The newest class report; nullptr until one is made.
  std::shared_ptr<const ReportCopy> report() const { return report_.report(); }
  std::size_t waitingResults() const { return waitingResults_ ? waitingResults_() : 0; }
  // The page security of the teacher's page, which shows the report's page in a frame.
  std::string pageSecurity(std::string_view studentPages) const { return report_.pageSecurity(studentPages); }
  // The student page's address, which the teacher's page shows the class with its QR code.
  void joinAt(std::string_view address) { join_.joinAt(address); }

 private:
  const std::function<std::size_t()> waitingResults_;
  TeacherAccess access_;
  LessonRoutes lessons_;
  ReportRoute report_;
  JoinRoute join_;
  SetsRoute sets_;
};

}  // namespace serve
