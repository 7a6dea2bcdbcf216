/*
 * Answers the teacher's HTTP requests: signing in and out, watching and steering the running
 * lessons, the class report and the join details. answer() first has the caller's token or session
 * cookie checked through the brake, then picks a route by path and method; signIn() is apart
 * because its password is checked later by checker_, which hands the result to checkedPassword().
 * Token, cookie and password share one brake, so wrong tries of any kind from an address add up.
 * Lessons are reached through the registry, and the report through a keeper that exists only when
 * drive M is mapped.
 */
#include "serve/teacher_routes.h"

#include <nlohmann/json.hpp>

#include "serve/join_code.h"
#include "serve/lesson_keys.h"
#include "serve/json_text.h"
#include "serve/own_page.h"
#include "serve/teacher_password.h"
#include "serve/teacher_token.h"
#include "serve/teacher_wall.h"

namespace serve {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view lessonsPath = "/teacher/lessons";
constexpr std::string_view stopAllPath = "/teacher/lessons/stop";
constexpr std::string_view keysAtStagePath = "/teacher/lessons/keys";
constexpr std::string_view pausePath = "/teacher/lessons/pause";
// A pause that lifts by itself lasts at most a school lesson's length.
constexpr long long longestPauseMinutes = 120;
constexpr std::string_view joinPath = "/teacher/join";
constexpr std::string_view reportPath = "/teacher/report";
// Whether this browser is signed in: the page asks before it shows the sign-in form.
constexpr std::string_view sessionPath = "/teacher/session";
constexpr std::string_view signOutPath = "/teacher/sign-out";

Response jsonResponse(const Request& request, http::status status, std::string json) {
  Response response = plainResponse(request, status, std::move(json));
  response.set(http::field::content_type, "application/json");
  return response;
}

Response refusal(const Request& request, http::status status, std::string_view reason) {
  return jsonResponse(request, status, "{\"refused\":" + jsonString(reason) + "}");
}

// A 405 answer has to name the allowed methods in its Allow header.
Response wrongMethod(const Request& request, std::string_view allowed) {
  Response response = refusal(request, http::status::method_not_allowed, "use " + std::string(allowed));
  response.set(http::field::allow, allowed);
  return response;
}

// The view points into the request, so it is good only as long as the request is.
std::string_view authorizationOf(const Request& request) {
  const auto found = request.find(http::field::authorization);
  return found == request.end() ? std::string_view() : found->value();
}

// Calls `each` with every protocol a socket's request offers.
template <class Each>
void forEachProtocol(const Request& request, Each each) {
  const auto found = request.find(http::field::sec_websocket_protocol);
  if (found == request.end()) return;
  std::string_view offered = found->value();
  while (!offered.empty()) {
    // \"a, b\" calls `each` with \"a\" and then \"b\": without a further comma the rest is the
    // last protocol, and the spaces around it are cut off. The views point into the request.
    const std::size_t comma = offered.find(',');
    std::string_view protocol = offered.substr(0, comma);
    offered = comma == std::string_view::npos ? std::string_view() : offered.substr(comma + 1);
    while (protocol.starts_with(' ')) protocol.remove_prefix(1);
    while (protocol.ends_with(' ')) protocol.remove_suffix(1);
    each(protocol);
  }
}

// The token a wall's socket offers beside the wall's protocol, as an Authorization value.
std::string bearerOfProtocols(const Request& request) {
  // If several protocols carry the prefix, the last one counts. Without the wall's own protocol
  // among them the result is empty, whatever token was offered.
  std::string bearer;
  forEachProtocol(request, [&bearer](std::string_view protocol) {
    if (protocol.starts_with(bearerProtocolPrefix))
      bearer = "Bearer " + std::string(protocol.substr(bearerProtocolPrefix.size()));
  });
  return offersWallProtocol(request) ? bearer : std::string();
}

Response notAKey(const Request& request, const std::string& name) {
  return jsonResponse(request, http::status::bad_request, "{\"refused\":\"not a keystroke\",\"key\":" + jsonString(name) + "}");
}

// Where F10 stops a run; at the stop screen and the menu it has stopped already.
bool stoppable(LessonStage stage) {
  return stage == LessonStage::openingScreens || stage == LessonStage::firstPass || stage == LessonStage::bonusGame ||
         stage == LessonStage::review;
}

}  // namespace

bool offersWallProtocol(const Request& request) {
  bool offered = false;
  forEachProtocol(request, [&offered](std::string_view protocol) { offered = offered || protocol == wallProtocol; });
  return offered;
}

TeacherDesk::TeacherDesk(TeacherSettings settings, LessonRegistry& registry)
    : settings_(std::move(settings)), registry_(registry), brake_(settings_.brake), sessions_(settings_.sessions),
      reportStyle_(reportStyleHash()) {
  // Without a mapping for M there is no keeper, report() gives null and the report's routes answer
  // 503.
  if (const auto drive = registry_.drives().mapping('M'))
    reportKeeper_ = std::make_unique<ClassReportKeeper>(drive->folder, settings_.reportLookEvery);
}

std::shared_ptr<const ReportCopy> TeacherDesk::report() const {
  return reportKeeper_ ? reportKeeper_->current() : nullptr;
}

// `studentPages` must not hold a style-src of its own: a browser keeps the first of two equal
// directives and would ignore the one added here.
std::string TeacherDesk::pageSecurity(std::string_view studentPages) const {
  return std::string(studentPages) + "; style-src 'self' " + reportStyle_;
}

// Nothing returned means that the request may go on. `matches` runs at most once, under the
// brake's mutex, and not at all while the address is braked, so it must not use the brake itself.
std::optional<TeacherDesk::Answer> TeacherDesk::checkToken(const Request& request, const std::string& address,
                                                         const std::function<bool()>& matches) {
  const WrongTokenBrake::Verdict verdict = brake_.check(address, WrongTokenBrake::Clock::now(), matches);
  if (verdict.kind == WrongTokenBrake::Verdict::Kind::right) return std::nullopt;
  return refusalOf(request, verdict);
}

TeacherDesk::Answer TeacherDesk::refusalOf(const Request& request, const WrongTokenBrake::Verdict& verdict) {
  using Kind = WrongTokenBrake::Verdict::Kind;
  // One 401 for every kind of refusal, so the response does not show whether the token was
  // compared. The difference goes to the caller beside it: how long to wait, whether to ask again
  // afterwards, and whether to close without an answer.
  Response refused{http::status::unauthorized, request.version()};
  refused.set(http::field::server, serverName);
  refused.set(http::field::www_authenticate, "Bearer");
  refused.set(http::field::cache_control, "no-store");
  return Answer{std::move(refused), verdict.wait, verdict.kind == Kind::later, verdict.kind == Kind::drop};
}

// The token is looked at first, so a request with both a good token and a cookie counts as
// Access::token and is spared the own-page test in answer().
TeacherDesk::Access TeacherDesk::accessOf(const Request& request) {
  if (bearerMatches(authorizationOf(request), settings_.token)) return Access::token;
  if (sessions_.valid(sessionCookieOf(request), TeacherSessions::Clock::now())) return Access::session;
  return Access::none;
}

TeacherDesk::Answer TeacherDesk::answer(const Request& request, std::string_view path, const std::string& address) {
  if (path == sessionPath) return sessionRoute(request, address);
  if (path == signOutPath) return signOut(request, address);
  // Set from inside the lambda, as checkToken() itself reports only a refusal. It is still none if
  // the brake did not compare, but then the request has already been refused.
  Access access = Access::none;
  if (auto refused = checkToken(request, address, [&] { return (access = accessOf(request)) != Access::none; }))
    return std::move(*refused);
  // A cookie goes with any request the browser makes, also one another site's page starts.
  const bool changes = request.method() != http::verb::get && request.method() != http::verb::head;
  // Only for the cookie: a form on another site that posts to the stop route would bring the
  // teacher's cookie along and gets 403 here. A script with the token has to add its header
  // itself, so it needs no such test.
  if (access == Access::session && changes && !fromOwnPage(request))
    return {refusal(request, http::status::forbidden, "the teacher's page of this server only")};
  // Stays as it is when no branch below matches the path.
  Response response = refusal(request, http::status::not_found, "no such route");
  // These paths also begin with the lessons path, so they have to be compared before the routes of
  // a single lesson, which would take their last word for an ID and answer 404.
  if (path == stopAllPath || path == keysAtStagePath || path == pausePath) {
    if (request.method() != http::verb::post) response = wrongMethod(request, "POST");
    else if (path == pausePath) response = pauseAll(request);
    else response = path == stopAllPath ? stopAll(request) : typeAtStage(request);
  } else if (path == joinPath) {
    response = request.method() == http::verb::get ? joinRoute(request) : wrongMethod(request, "GET");
  } else if (path == lessonsPath) {
    response = request.method() == http::verb::get ? jsonResponse(request, http::status::ok, lessonsJson(wall()))
                                                   : wrongMethod(request, "GET");
  } else if (path.starts_with(lessonsPath) && path[lessonsPath.size()] == '/') {
    // \"/teacher/lessons/7/stop\" hands on \"7/stop\".
    response = lessonRoute(request, path.substr(lessonsPath.size() + 1));
  } else if (path == reportPath || (path.starts_with(reportPath) && path[reportPath.size()] == '/')) {
    // The rest is empty for the report's page and begins with a slash for a table, as in
    // \"/NAME.csv\"; reportRoute() tells the two apart by that.
    response = request.method() == http::verb::get ? reportRoute(request, path.substr(reportPath.size()))
                                                   : wrongMethod(request, "GET");
  }
  // Set in one place for every route above; the answers returned earlier do not pass here.
  response.set("Referrer-Policy", "no-referrer");
  return {std::move(response)};
}

// No cookie is no guess: the answer is at once. A cookie of no session is, and is braked.
TeacherDesk::Answer TeacherDesk::sessionRoute(const Request& request, const std::string& address) {
  if (request.method() != http::verb::get) return {wrongMethod(request, "GET")};
  const std::string cookie = sessionCookieOf(request);
  if (cookie.empty()) return {jsonResponse(request, http::status::ok, R"({"signedIn":false})")};
  // A cookie that is not valid counts as a wrong try of the address, just as a wrong token does.
  // The refusal also puts an empty value in the cookie's place.
  if (auto refused = checkToken(request, address, [&] { return sessions_.valid(cookie, TeacherSessions::Clock::now()); })) {
    refused->response.set(http::field::set_cookie, sessionCookie(settings_.cookie, "", {}));
    return std::move(*refused);
  }
  return {jsonResponse(request, http::status::ok, R"({"signedIn":true})")};
}

TeacherDesk::Answer TeacherDesk::signOut(const Request& request, const std::string& address) {
  if (request.method() != http::verb::post) return {wrongMethod(request, "POST")};
  const std::string cookie = sessionCookieOf(request);
  if (auto refused = checkToken(request, address, [&] { return sessions_.valid(cookie, TeacherSessions::Clock::now()); }))
    return std::move(*refused);
  // Tested after the session, so that only a signed-in browser gets this far; a sign-out started
  // by another site's page is refused and the session stays open.
  if (!fromOwnPage(request)) return {refusal(request, http::status::forbidden, "the teacher's page of this server only")};
  // The session ends on the server as well, not only in the browser whose cookie is replaced
  // below.
  sessions_.close(cookie);
  Response done = jsonResponse(request, http::status::ok, R"({"signedIn":false})");
  done.set(http::field::set_cookie, sessionCookie(settings_.cookie, "", {}));
  return {std::move(done)};
}

// `answered` is called here for whatever can be decided at once, and otherwise later from the
// checker, after this method may have returned. That is why the callback holds its own copies of
// the address and of `answered`.
void TeacherDesk::signIn(const Request& request, const std::string& address, std::function<void(Answer)> answered) {
  if (request.method() != http::verb::post) return answered({wrongMethod(request, "POST")});
  // Another site's page must not sign this browser in, to an account of its choosing or at all.
  if (!fromOwnPage(request))
    return answered({refusal(request, http::status::forbidden, "sign in on the teacher's page of this server")});
  // Read anew at each sign-in, so a password set while the server runs counts from the next one
  // on.
  const KeptPassword kept = settings_.stateFolder ? readKeptPassword(*settings_.stateFolder) : KeptPassword{};
  if (!kept.line) {
    const std::string reason = !kept.error.empty() ? kept.error
                                                   : "no teacher's password is set for this classroom: "
                                                     "velmora-serve --set-teacher-password sets one";
    return answered({refusal(request, http::status::service_unavailable, reason)});
  }
  auto password = formField(request.body(), "password");
  // Like the refusals above it, this one comes before the brake and does not count as a guess.
  if (!password) return answered({refusal(request, http::status::bad_request, "the form has no one field 'password'")});
  // While the address is braked, or another of its guesses is being checked, no password is.
  const WrongTokenBrake::Verdict turn = brake_.begin(address, WrongTokenBrake::Clock::now());
  if (turn.kind != WrongTokenBrake::Verdict::Kind::right) return answered(refusalOf(request, turn));
  // The answer needs the request's version only; its body, the password, is not kept.
  Request head;
  head.version(request.version());
  const bool queued = checker_.check(std::move(*password), *kept.line,
                                     [this, head = std::move(head), address, answered](bool matched) {
                                       answered(checkedPassword(head, address, matched));
                                     });
  if (!queued) {
    // begin() has marked the address as comparing. If the mark stayed, every later guess of the
    // address would be told to wait, since turnOf() does not reset a record that is comparing.
    brake_.notCompared(address);
    Response later = refusal(request, http::status::service_unavailable, "too many sign-ins at once: try again");
    later.set(http::field::retry_after, "1");
    answered({std::move(later)});
  }
}

// A wrong password is braked as a wrong token is; the right one is never slowed.
TeacherDesk::Answer TeacherDesk::checkedPassword(const Request& request, const std::string& address, bool matched) {
  // Needed for a right password too, because finish() also takes back the mark that begin() set.
  // After more wrong tries than are free, a match starts a new wait for the address's next guess,
  // while this one is still let in.
  const WrongTokenBrake::Verdict verdict = brake_.finish(address, WrongTokenBrake::Clock::now(), matched);
  if (!matched) {
    // The 401 of refusalOf() with a reason added for the sign-in form; the wait from the brake
    // stays in the answer.
    Answer refused = refusalOf(request, verdict);
    refused.response.set(http::field::content_type, "application/json");
    refused.response.body() = R"({"refused":"not the teacher's password"})";
    return refused;
  }
  const std::string id = sessions_.open(TeacherSessions::Clock::now());
  Response signedIn = jsonResponse(request, http::status::ok, R"({"signedIn":true})");
  signedIn.set(http::field::set_cookie, sessionCookie(settings_.cookie, id, sessions_.length()));
  return {std::move(signedIn)};
}

// The checks handed to the checker call back into this desk, so it must not be destroyed while one
// of them can still finish.
void TeacherDesk::stop() { checker_.stop(); }

// Three ways in: the token in the Authorization header, the token among the protocols, or a
// session cookie. All are tried in one comparison for the brake, so a request that fails all three
// counts as one wrong try.
std::optional<TeacherDesk::Answer> TeacherDesk::admitWall(const Request& request, const std::string& address) {
  // A page's script can give its socket no header but its protocols; a script of the school's may use either.
  return checkToken(request, address, [&] {
    const bool inHeader = bearerMatches(authorizationOf(request), settings_.token);
    const bool inProtocols = bearerMatches(bearerOfProtocols(request), settings_.token);
    return inHeader || inProtocols || accessOf(request) == Access::session;
  });
}

std::vector<LessonSnapshot> TeacherDesk::wall() const {
  std::vector<LessonSnapshot> lessons = registry_.list();
  sortForWall(lessons);
  return lessons;
}

// ID/stop, ID/keys and ID/pace.
Response TeacherDesk::lessonRoute(const Request& request, std::string_view rest) {
  // \"12/keys\" gives the ID \"12\" and the action \"keys\"; \"12/keys/x\" gives the action
  // \"keys/x\" and so 404. The action is checked before the method, so an unknown one is not
  // answered with 405.
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return refusal(request, http::status::not_found, "no such route");
  const std::string_view id = rest.substr(0, slash);
  const std::string_view action = rest.substr(slash + 1);
  if (action != "stop" && action != "keys" && action != "pace") return refusal(request, http::status::not_found, "no such route");
  if (request.method() != http::verb::post) return wrongMethod(request, "POST");
  // Goes off before the lookup below, as the registry finds the lesson by its ID itself.
  if (action == "pace") return setPace(request, id);
  const auto lesson = registry_.find(id);
  // A lesson that is already ending is treated like one that does not exist.
  if (!lesson || lesson->ending()) return refusal(request, http::status::not_found, "no such lesson is running");
  // Types F10 whatever the stage is, unlike stopAll(), which skips the stages where stoppable()
  // says no.
  if (action == "stop") return typeKeys(request, *lesson, {"F10"});
  const auto names = jsonStringArray(request.body());
  if (!names) return refusal(request, http::status::bad_request, "the body is not a JSON array of key names");
  if (names->size() > settings_.keysPerRequest) return refusal(request, http::status::bad_request, "too many keys at once");
  return typeKeys(request, *lesson, *names);
}

// The page, or "/NAME.csv": one of the report's own tables, never a file by a name from the request.
Response TeacherDesk::reportRoute(const Request& request, std::string_view rest) {
  // Held for the whole method, so the table pointer below stays good even if the keeper takes up a
  // newer report meanwhile.
  const auto made = report();
  if (!made) {
    Response later = refusal(request, http::status::service_unavailable, "the report is being made");
    later.set(http::field::retry_after, "1");
    return later;
  }
  if (rest.empty()) {
    Response page = plainResponse(request, http::status::ok, made->html);
    page.set(http::field::content_type, "text/html; charset=utf-8");
    // Lets the page load nothing and use only the style whose hash is given, a stricter policy
    // than that of pageSecurity().
    page.set("Content-Security-Policy", "default-src 'none'; style-src " + reportStyle_);
    return page;
  }
  const std::string_view name = rest.substr(1);
  const std::string* table = rest.starts_with('/') ? made->csvFile(name) : nullptr;
  if (!table) return refusal(request, http::status::not_found, "no such table");
  Response csv = plainResponse(request, http::status::ok, *table);
  csv.set(http::field::content_type, "text/csv; charset=utf-8");
  // Reached only for a name that csvFile() has found, so no other text from the request gets into
  // this header.
  csv.set(http::field::content_disposition, "attachment; filename=\"" + made->downloadName(name) + "\"");
  return csv;
}

// Every key is checked before any is typed: a request with one that is no key types nothing.
Response TeacherDesk::typeKeys(const Request& request, ServedLesson& lesson, const std::vector<std::string>& names) {
  const NamedKeys named = keysNamed(names);
  if (named.noKey) return notAKey(request, *named.noKey);
  // deliverKeys() may take fewer keys than it is given: of five keys with three taken, the answer
  // is typed 3 and dropped 2.
  const int typed = deliverKeys(lesson, named.keys);
  const int dropped = static_cast<int>(named.keys.size()) - typed;
  return jsonResponse(request, http::status::ok,
                      "{\"typed\":" + std::to_string(typed) + ",\"dropped\":" + std::to_string(dropped) + "}");
}

// F10 in every lesson that runs and has not stopped yet.
Response TeacherDesk::stopAll(const Request& request) {
  int stopped = 0;
  for (const auto& lesson : registry_.runningLessons()) {
    // Counts only the lessons whose console took the key, so the number can be lower than that of
    // the lessons at a stoppable stage.
    if (stoppable(lesson->stage()) && lesson->console().deliverKey(console::f10Key)) ++stopped;
  }
  return jsonResponse(request, http::status::ok, "{\"stopped\":" + std::to_string(stopped) + "}");
}

// {"times": N}: the lesson's waits that follow its speed last N times as long, N one of 1, 2, 4, 10.
Response TeacherDesk::setPace(const Request& request, std::string_view id) {
  // With `false` as the last argument a body that is not JSON gives a discarded value instead of
  // an exception; it is no object, so it ends in the 400 below.
  const nlohmann::json body = nlohmann::json::parse(request.body(), nullptr, false);
  const bool wellFormed = body.is_object() && body.size() == 1 && body.contains("times") && body["times"].is_number_integer();
  if (!wellFormed) return refusal(request, http::status::bad_request, "the body is not an object of the pace's times");
  const auto times = body["times"].get<long long>();
  // Checked as a long long before the cast to int: 4294967297 would become 1 in a 32-bit int and
  // pass for a pace.
  if (!LessonRegistry::isPace(times)) return refusal(request, http::status::bad_request, "the pace is one of 1, 2, 4 and 10");
  if (!registry_.setPace(id, static_cast<int>(times)))
    return refusal(request, http::status::not_found, "no such lesson is running");
  return jsonResponse(request, http::status::ok, "{\"times\":" + std::to_string(times) + "}");
}

// {"paused": true} stands every lesson's clock, {"paused": true, "minutes": N} for N minutes,
// {"paused": false} lets them go on: how many lessons it stood.
Response TeacherDesk::pauseAll(const Request& request) {
  const nlohmann::json body = nlohmann::json::parse(request.body(), nullptr, false);
  const bool named = body.is_object() && body.contains("paused") && body["paused"].is_boolean();
  const bool timed = named && body.contains("minutes");
  // The size check refuses members with other names. {\"paused\": true, \"minute\": 5} has two
  // members but no `minutes`, so it gets 400 instead of becoming a pause without an end.
  const bool wellFormed = named && body.size() == (timed ? 2u : 1u) && (!timed || body["minutes"].is_number_integer());
  if (!wellFormed) return refusal(request, http::status::bad_request, "the body is not an object of paused and its minutes");
  const bool paused = body["paused"].get<bool>();
  std::optional<std::chrono::seconds> lasting;
  if (timed) {
    const auto minutes = body["minutes"].get<long long>();
    // Minutes together with \"paused\": false are refused as well, since going on has no length.
    if (!paused || minutes < 1 || minutes > longestPauseMinutes)
      return refusal(request, http::status::bad_request, "a pause lasts 1 to 120 minutes");
    lasting = std::chrono::minutes(minutes);
  }
  if (!paused) {
    registry_.goOnAll();
    return jsonResponse(request, http::status::ok, R"({"paused":0})");
  }
  // An empty `lasting` is a pause that does not lift by itself; 45 minutes arrive as 2700 seconds.
  return jsonResponse(request, http::status::ok, "{\"paused\":" + std::to_string(registry_.pauseAll(lasting)) + "}");
}

// {"keys": [...], "stage": "teacherMenu"}: the keys into every lesson at that stage, as
// the menu's "Run again" and "End" for the whole class. The stage is never left out,
// so that no request types into every lesson wherever it stands.
Response TeacherDesk::typeAtStage(const Request& request) {
  const auto body = jsonFlatObject(request.body());
  // Both members must be there, of the right kind and alone; the two dereferences below rely on
  // it.
  const bool wellFormed = body && body->size() == 2 && body->contains("keys") && body->contains("stage") &&
                          body->at("keys").strings && body->at("stage").text;
  if (!wellFormed)
    return refusal(request, http::status::bad_request, "the body is not an object of keys and the stage they go to");
  const std::vector<std::string>& names = *body->at("keys").strings;
  const auto stage = stageNamed(*body->at("stage").text);
  if (!stage) return refusal(request, http::status::bad_request, "no such stage");
  if (names.size() > settings_.keysPerRequest) return refusal(request, http::status::bad_request, "too many keys at once");
  // Looked up once, before the loop, so a name that is no key stops the request before any lesson
  // has been typed into.
  const NamedKeys named = keysNamed(names);
  if (named.noKey) return notAKey(request, *named.noKey);
  int typed = 0;
  for (const auto& lesson : registry_.runningLessons()) {
    // The answer counts lessons, not keys. One that took only some of the keys keeps those but is
    // not counted.
    if (lesson->stage() == *stage && deliverKeys(*lesson, named.keys) == static_cast<int>(named.keys.size())) ++typed;
  }
  return jsonResponse(request, http::status::ok, "{\"typed\":" + std::to_string(typed) + "}");
}

void TeacherDesk::joinAt(std::string_view address) {
  // Made before the lock is taken, so a joinRoute() running meanwhile waits only for the move.
  std::string json = joinJson(address, joinCode(address));
  std::lock_guard lock(joinMutex_);
  joinJson_ = std::move(json);
}

Response TeacherDesk::joinRoute(const Request& request) const {
  std::lock_guard lock(joinMutex_);
  // Empty until joinAt() has been called; up to then the answer is 503, not a join page without an
  // address.
  if (joinJson_.empty()) return refusal(request, http::status::service_unavailable, "the server does not know its address yet");
  return jsonResponse(request, http::status::ok, joinJson_);
}

}  // namespace serve
