#include "serve/teacher/lesson_routes.h"

#include <nlohmann/json.hpp>

#include "serve/http/json_text.h"
#include "serve/lessons/lesson_keys.h"
#include "serve/teacher/teacher_answer.h"
#include "serve/teacher/teacher_wall.h"

namespace serve {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view lessonsPath = "/teacher/lessons";
constexpr std::string_view stopAllPath = "/teacher/lessons/stop";
constexpr std::string_view keysAtStagePath = "/teacher/lessons/keys";
constexpr std::string_view pausePath = "/teacher/lessons/pause";
// A pause that lifts by itself lasts at most a school lesson's length.
constexpr long long longestPauseMinutes = 120;

Response notAKey(const Request& request, const std::string& name) {
  return jsonReply(request, http::status::bad_request, "{\"refused\":\"not a keystroke\",\"key\":" + jsonString(name) + "}");
}

}  // namespace

std::optional<Response> LessonRoutes::answer(const Request& request, std::string_view path) {
  if (path == stopAllPath || path == keysAtStagePath || path == pausePath) {
    if (request.method() != http::verb::post) return wrongMethodReply(request, "POST");
    if (path == pausePath) return pauseAll(request);
    return path == stopAllPath ? stopAll(request) : typeAtStage(request);
  }
  if (path == lessonsPath) {
    return request.method() == http::verb::get ? jsonReply(request, http::status::ok, lessonsJson(wall()))
                                               : wrongMethodReply(request, "GET");
  }
  if (path.starts_with(lessonsPath) && path[lessonsPath.size()] == '/')
    return lessonRoute(request, path.substr(lessonsPath.size() + 1));
  return std::nullopt;
}

std::vector<LessonSnapshot> LessonRoutes::wall() const {
  std::vector<LessonSnapshot> lessons = registry_.list();
  sortForWall(lessons);
  return lessons;
}

// ID/stop, ID/keys and ID/pace.
Response LessonRoutes::lessonRoute(const Request& request, std::string_view rest) {
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return refusalReply(request, http::status::not_found, "no such route");
  const std::string_view id = rest.substr(0, slash);
  const std::string_view action = rest.substr(slash + 1);
  if (action != "stop" && action != "keys" && action != "pace")
    return refusalReply(request, http::status::not_found, "no such route");
  if (request.method() != http::verb::post) return wrongMethodReply(request, "POST");
  if (action == "pace") return setPace(request, id);
  const auto lesson = registry_.find(id);
  if (!lesson || lesson->ending()) return refusalReply(request, http::status::not_found, "no such lesson is running");
  if (action == "stop") return typeKeys(request, *lesson, {"F10"});
  const auto names = jsonStringArray(request.body());
  if (!names) return refusalReply(request, http::status::bad_request, "the body is not a JSON array of key names");
  if (names->size() > keysPerRequest_) return refusalReply(request, http::status::bad_request, "too many keys at once");
  return typeKeys(request, *lesson, *names);
}

// Every key is checked before any is typed: a request with one that is no key types nothing.
Response LessonRoutes::typeKeys(const Request& request, ServedLesson& lesson, const std::vector<std::string>& names) {
  const NamedKeys named = keysNamed(names);
  if (named.noKey) return notAKey(request, *named.noKey);
  const int typed = deliverKeys(lesson, named.keys);
  const int dropped = static_cast<int>(named.keys.size()) - typed;
  return jsonReply(request, http::status::ok,
                   "{\"typed\":" + std::to_string(typed) + ",\"dropped\":" + std::to_string(dropped) + "}");
}

// F10 in every lesson that runs and has not stopped yet.
Response LessonRoutes::stopAll(const Request& request) {
  int stopped = 0;
  for (const auto& lesson : registry_.runningLessons()) {
    if (lesson->stop()) ++stopped;
  }
  return jsonReply(request, http::status::ok, "{\"stopped\":" + std::to_string(stopped) + "}");
}

// {"times": N}: the lesson's waits that follow its speed last N times as long, N one of 1, 2, 4, 10.
Response LessonRoutes::setPace(const Request& request, std::string_view id) {
  const nlohmann::json body = nlohmann::json::parse(request.body(), nullptr, false);
  const bool wellFormed = body.is_object() && body.size() == 1 && body.contains("times") && body["times"].is_number_integer();
  if (!wellFormed) return refusalReply(request, http::status::bad_request, "the body is not an object of the pace's times");
  const auto times = body["times"].get<long long>();
  if (!LessonRegistry::isPace(times))
    return refusalReply(request, http::status::bad_request, "the pace is one of 1, 2, 4 and 10");
  if (!registry_.setPace(id, static_cast<int>(times)))
    return refusalReply(request, http::status::not_found, "no such lesson is running");
  return jsonReply(request, http::status::ok, "{\"times\":" + std::to_string(times) + "}");
}

// {"paused": true} stands every lesson's clock, {"paused": true, "minutes": N} for N minutes,
// {"paused": false} lets them go on: how many lessons it stood.
Response LessonRoutes::pauseAll(const Request& request) {
  const nlohmann::json body = nlohmann::json::parse(request.body(), nullptr, false);
  const bool named = body.is_object() && body.contains("paused") && body["paused"].is_boolean();
  const bool timed = named && body.contains("minutes");
  const bool wellFormed = named && body.size() == (timed ? 2u : 1u) && (!timed || body["minutes"].is_number_integer());
  if (!wellFormed)
    return refusalReply(request, http::status::bad_request, "the body is not an object of paused and its minutes");
  const bool paused = body["paused"].get<bool>();
  std::optional<std::chrono::seconds> lasting;
  if (timed) {
    const auto minutes = body["minutes"].get<long long>();
    if (!paused || minutes < 1 || minutes > longestPauseMinutes)
      return refusalReply(request, http::status::bad_request, "a pause lasts 1 to 120 minutes");
    lasting = std::chrono::minutes(minutes);
  }
  if (!paused) {
    registry_.goOnAll();
    return jsonReply(request, http::status::ok, R"({"paused":0})");
  }
  return jsonReply(request, http::status::ok, "{\"paused\":" + std::to_string(registry_.pauseAll(lasting)) + "}");
}

// {"keys": [...], "stage": "teacherMenu"}: the keys into every lesson at that stage, as
// the menu's "Run again" and "End" for the whole class. The stage is never left out,
// so that no request types into every lesson wherever it stands.
Response LessonRoutes::typeAtStage(const Request& request) {
  const auto body = jsonFlatObject(request.body());
  const bool wellFormed = body && body->size() == 2 && body->contains("keys") && body->contains("stage") &&
                          body->at("keys").strings && body->at("stage").text;
  if (!wellFormed)
    return refusalReply(request, http::status::bad_request, "the body is not an object of keys and the stage they go to");
  const std::vector<std::string>& names = *body->at("keys").strings;
  const auto stage = stageNamed(*body->at("stage").text);
  if (!stage) return refusalReply(request, http::status::bad_request, "no such stage");
  if (names.size() > keysPerRequest_) return refusalReply(request, http::status::bad_request, "too many keys at once");
  const NamedKeys named = keysNamed(names);
  if (named.noKey) return notAKey(request, *named.noKey);
  int typed = 0;
  for (const auto& lesson : registry_.runningLessons()) {
    // One that resumes is at a stage the list does not know yet.
    if (lesson->resuming() || lesson->stage() != *stage) continue;
    if (deliverKeys(*lesson, named.keys) == static_cast<int>(named.keys.size())) ++typed;
  }
  return jsonReply(request, http::status::ok, "{\"typed\":" + std::to_string(typed) + "}");
}

}  // namespace serve
