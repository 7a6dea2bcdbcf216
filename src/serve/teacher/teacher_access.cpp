/*
 * Decides who may use the teacher's routes, by the classroom's token or by a session cookie that a
 * password sign-in gave. Token and cookie checks pass through checkToken, where the brake judges
 * them by address. A sign-in has two halves: signIn takes a turn from the brake and queues the
 * password, and checkedPassword reports the result to the brake and opens the session. accessOf
 * then finds that session by its cookie until it is no longer valid or signOut closes it.
 */
#include "serve/teacher/teacher_access.h"

#include "serve/http/own_page.h"
#include "serve/teacher/teacher_password.h"
#include "serve/teacher/teacher_token.h"

namespace serve {

namespace http = boost::beast::http;

namespace {

// An empty view when the header is missing; otherwise a view into the request, which must outlive
// it.
std::string_view authorizationOf(const Request& request) {
  const auto found = request.find(http::field::authorization);
  return found == request.end() ? std::string_view() : found->value();
}

// The token a wall's socket offers beside the wall's protocol, as an Authorization value.
std::string bearerOfProtocols(const Request& request) {
  std::string bearer;
  forEachProtocol(request, [&bearer](std::string_view protocol) {
    if (protocol.starts_with(bearerProtocolPrefix))
      bearer = "Bearer " + std::string(protocol.substr(bearerProtocolPrefix.size()));
  });
  // A token offered without the wall's own protocol is dropped.
  return offersWallProtocol(request) ? bearer : std::string();
}

}  // namespace

bool offersWallProtocol(const Request& request) {
  bool offered = false;
  forEachProtocol(request, [&offered](std::string_view protocol) { offered = offered || protocol == wallProtocol; });
  return offered;
}

// brake_ and sessions_ are built from settings_, not from the moved-from parameter, so settings_
// has to be declared before them in the class.
TeacherAccess::TeacherAccess(AccessSettings settings)
    : settings_(std::move(settings)), brake_(settings_.brake), sessions_(settings_.sessions) {}

// `access` is filled in by the comparison itself. It is reset first, so that it reads none if the
// brake refuses without running the comparison.
std::optional<TeacherAnswer> TeacherAccess::admit(const Request& request, const std::string& address, Access& access) {
  access = Access::none;
  return checkToken(request, address, [&] { return (access = accessOf(request)) != Access::none; });
}

// nullopt means admitted. The comparison is handed over as a function, so it is the brake that
// runs it and sees its result.
std::optional<TeacherAnswer> TeacherAccess::checkToken(const Request& request, const std::string& address,
                                                       const std::function<bool()>& matches) {
  const WrongTokenBrake::Verdict verdict = brake_.check(address, WrongTokenBrake::Clock::now(), matches);
  if (verdict.kind == WrongTokenBrake::Verdict::Kind::right) return std::nullopt;
  return refusalOf(request, verdict);
}

// Each refusal is the same 401 whatever the verdict; the kind shows only in the wait and the two
// flags beside the response, which are for the caller.
TeacherAnswer TeacherAccess::refusalOf(const Request& request, const WrongTokenBrake::Verdict& verdict) {
  using Kind = WrongTokenBrake::Verdict::Kind;
  Response refused{http::status::unauthorized, request.version()};
  refused.set(http::field::server, serverName);
  refused.set(http::field::www_authenticate, "Bearer");
  refused.set(http::field::cache_control, "no-store");
  return TeacherAnswer{std::move(refused), verdict.wait, verdict.kind == Kind::later, verdict.kind == Kind::drop};
}

TeacherAccess::Access TeacherAccess::accessOf(const Request& request) {
  // The token goes first: a request with both a right token and a live session counts as token
  // access.
  if (bearerMatches(authorizationOf(request), settings_.token)) return Access::token;
  if (sessions_.valid(sessionCookieOf(request), TeacherSessions::Clock::now())) return Access::session;
  return Access::none;
}

// No cookie is no guess: the answer is at once. A cookie of no session is, and is braked.
TeacherAnswer TeacherAccess::sessionRoute(const Request& request, const std::string& address) {
  if (request.method() != http::verb::get) return {wrongMethodReply(request, "GET")};
  const std::string cookie = sessionCookieOf(request);
  if (cookie.empty()) return {jsonReply(request, http::status::ok, R"({"signedIn":false})")};
  if (auto refused = checkToken(request, address, [&] { return sessions_.valid(cookie, TeacherSessions::Clock::now()); })) {
    // The refusal also clears the dead cookie, so the browser's next request comes without it and
    // is answered at once, without the brake.
    refused->response.set(http::field::set_cookie, sessionCookie(settings_.cookie, "", {}));
    return std::move(*refused);
  }
  return {jsonReply(request, http::status::ok, R"({"signedIn":true})")};
}

TeacherAnswer TeacherAccess::signOut(const Request& request, const std::string& address) {
  if (request.method() != http::verb::post) return {wrongMethodReply(request, "POST")};
  const std::string cookie = sessionCookieOf(request);
  // Only the cookie is looked at here: a right token has no session to close.
  if (auto refused = checkToken(request, address, [&] { return sessions_.valid(cookie, TeacherSessions::Clock::now()); }))
    return std::move(*refused);
  if (!fromOwnPage(request)) return {refusalReply(request, http::status::forbidden, "the teacher's page of this server only")};
  // This ends the session on the server; the Set-Cookie below only makes the browser forget the
  // id.
  sessions_.close(cookie);
  Response done = jsonReply(request, http::status::ok, R"({"signedIn":false})");
  done.set(http::field::set_cookie, sessionCookie(settings_.cookie, "", {}));
  return {std::move(done)};
}

// `answered` is called within this call for a refusal known here, otherwise from the checker's
// callback. The tests before brake_.begin() leave the brake alone, so a wrong method, a foreign
// page or a bad form does not count as a guess.
void TeacherAccess::signIn(const Request& request, const std::string& address, std::function<void(TeacherAnswer)> answered) {
  if (request.method() != http::verb::post) return answered({wrongMethodReply(request, "POST")});
  // Another site's page must not sign this browser in, to an account of its choosing or at all.
  if (!fromOwnPage(request))
    return answered({refusalReply(request, http::status::forbidden, "sign in on the teacher's page of this server")});
  // Read from the state folder at each sign-in and not held in memory, so a changed password needs
  // no restart.
  const KeptPassword kept = settings_.stateFolder ? readKeptPassword(*settings_.stateFolder) : KeptPassword{};
  if (!kept.line) {
    // A read error is told as it is; an empty one means that no password has been set, or that
    // there is no state folder.
    const std::string reason = !kept.error.empty() ? kept.error
                                                   : "no teacher's password is set for this classroom: " +
                                                         settings_.passwordCommand + " sets one";
    return answered({refusalReply(request, http::status::service_unavailable, reason)});
  }
  auto password = formField(request.body(), "password");
  if (!password) return answered({refusalReply(request, http::status::bad_request, "the form has no one field 'password'")});
  // While the address is braked, or another of its guesses is being checked, no password is.
  const WrongTokenBrake::Verdict turn = brake_.begin(address, WrongTokenBrake::Clock::now());
  // Once begin() grants a turn, it has to be ended: by finish() in checkedPassword, or by
  // notCompared() below.
  if (turn.kind != WrongTokenBrake::Verdict::Kind::right) return answered(refusalOf(request, turn));
  // The answer needs the request's version only; its body, the password, is not kept.
  Request head;
  head.version(request.version());
  // The callback may run after signIn has returned, so it holds its own copies of the address and
  // of `answered`, not the references.
  const bool queued = checker_.check(std::move(*password), *kept.line,
                                     [this, head = std::move(head), address, answered](bool matched) {
                                       answered(checkedPassword(head, address, matched));
                                     });
  if (!queued) {
    // Gives back the turn that begin() granted. Without it the address would still count as having
    // a guess under check.
    brake_.notCompared(address);
    Response later = refusalReply(request, http::status::service_unavailable, "too many sign-ins at once: try again");
    later.set(http::field::retry_after, "1");
    answered({std::move(later)});
  }
}

// A wrong password is braked as a wrong token is; the right one is never slowed.
TeacherAnswer TeacherAccess::checkedPassword(const Request& request, const std::string& address, bool matched) {
  // Called for a right password as well, since it also ends the turn that signIn began.
  const WrongTokenBrake::Verdict verdict = brake_.finish(address, WrongTokenBrake::Clock::now(), matched);
  if (!matched) {
    TeacherAnswer refused = refusalOf(request, verdict);
    refused.response.set(http::field::content_type, "application/json");
    refused.response.body() = R"({"refused":"not the teacher's password"})";
    return refused;
  }
  // Opened only after a match. The cookie's Max-Age is the sessions' own length.
  const std::string id = sessions_.open(TeacherSessions::Clock::now());
  Response signedIn = jsonReply(request, http::status::ok, R"({"signedIn":true})");
  signedIn.set(http::field::set_cookie, sessionCookie(settings_.cookie, id, sessions_.length()));
  return {std::move(signedIn)};
}

// Queued callbacks hold `this`, so the checker's work must be over before this object ends.
void TeacherAccess::stop() { checker_.stop(); }

std::optional<TeacherAnswer> TeacherAccess::admitWall(const Request& request, const std::string& address) {
  // A page's script can give its socket no header but its protocols; a script of the school's may use either.
  return checkToken(request, address, [&] {
    // Both places and the session are tried within one checkToken, so a request that offers a
    // token in each counts as a single guess.
    const bool inHeader = bearerMatches(authorizationOf(request), settings_.token);
    const bool inProtocols = bearerMatches(bearerOfProtocols(request), settings_.token);
    return inHeader || inProtocols || accessOf(request) == Access::session;
  });
}

}  // namespace serve
