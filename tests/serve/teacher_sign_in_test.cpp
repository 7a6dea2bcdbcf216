// The teacher's sign-in over real loopback sockets: the password for a session
// cookie, what the cookie opens and from where, its end, and the refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "scratch_folder.h"
#include "serve/teacher/teacher_password.h"
#include "serve/teacher/teacher_routes.h"
#include "socket_client.h"

namespace {

using namespace std::chrono_literals;
using serve_test::HttpReply;
using serve_test::TestClassroom;
using Headers = std::map<std::string, std::string>;
namespace fs = std::filesystem;
namespace http = boost::beast::http;

// The literal is split after \xa4 because a hex escape takes every hex digit that follows, and the
// c of "ck" is one. The two bytes are ä in UTF-8. With the spaces and the &, the password holds
// characters that a form has to encode.
constexpr const char* password = "Bl\xc3\xa4" "ck board & chalk";
// The same password as a browser's form sends it: ä as %C3%A4, each space as +, and & as %26,
// since a bare & would end the field.
constexpr const char* passwordForm = "password=Bl%C3%A4ck+board+%26+chalk";

// A state folder with the teacher's password, kept at a quick cost.
struct KeptPassword {
  // The body runs after the members below are initialised, so folder is already set here.
  // keepPassword answers with an empty string on success, and any other text fails the test with
  // that text shown.
  KeptPassword() {
    EXPECT_EQ(serve::keepPassword(folder, serve::hashPassword(password, {.n = 1024, .r = 8, .p = 1})), "");
  }
  // Must stay declared before folder: members are initialised in the order of their declaration,
  // and folder reads scratch.path().
  velmora_test::ScratchFolder scratch{"velmora-sign-in"};
  const fs::path folder = scratch.path();
};

// The Origin a browser would send from the room's own pages. The port is part of an origin, so it
// is asked of the running room.
std::string ownOrigin(TestClassroom& room) { return "http://127.0.0.1:" + std::to_string(room.port()); }

HttpReply post(TestClassroom& room, const std::string& target, const Headers& headers, const std::string& body = "") {
  return serve_test::send(room.port(), http::verb::post, target, headers, body);
}

// Sends a form as the teacher's own page would. Entries in extra replace the defaults of the same
// name, so a caller can put another Origin in place of the room's.
HttpReply signIn(TestClassroom& room, const std::string& body, const Headers& extra = {}) {
  Headers headers{{"Origin", ownOrigin(room)}, {"Content-Type", "application/x-www-form-urlencoded"}};
  for (const auto& [name, value] : extra) headers[name] = value;
  return post(room, std::string(serve::signInPath), headers, body);
}

// The session's id from the Set-Cookie of a sign-in.
std::string sessionOf(const HttpReply& reply) {
  // No cookie, or one of another name, gives an empty id, which the caller's check of the length
  // catches.
  const std::string cookie = reply.headers.count("Set-Cookie") ? reply.headers.at("Set-Cookie") : "";
  const std::string name = "velmora-teacher=";
  if (!cookie.starts_with(name)) return "";
  // The second argument is a length, not an end: in "velmora-teacher=abc; Path=/" the name takes
  // 16 characters and the ; is at 19, which leaves 3. Without a ; the length becomes huge and
  // substr stops at the end of the string.
  return cookie.substr(name.size(), cookie.find(';') - name.size());
}

// The status of a refused upgrade to the wall's socket.
int wallStatus(TestClassroom& room, const Headers& headers, const std::string& origin) {
  // Written out by hand so that the status of a refused handshake can be read from the raw reply.
  // Origin has its own parameter, so headers must not hold a second one.
  std::string request = "GET /teacher/wall HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(room.port()) +
                        "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: velmora-wall\r\n"
                        "Origin: " + origin + "\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  const std::string reply = serve_test::rawExchange(room.port(), request + "\r\n");
  // "HTTP/1.1 " is nine characters, so the three digits of the status start at 9: "HTTP/1.1 403
  // Forbidden" gives 403. Any other reply gives 0, which equals no status expected here.
  return reply.starts_with("HTTP/1.1 ") ? std::stoi(reply.substr(9, 3)) : 0;
}

TEST(TeacherSignIn, withoutAKeptPasswordSaysHowToSetOne) {
  // With no state folder there is no kept password. The form and its Origin are good, so the 503
  // can only come from that.
  TestClassroom room({});
  const HttpReply reply = signIn(room, passwordForm);
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(reply.body, R"({"refused":"no teacher's password is set for this classroom: )"
                        R"(velmora-serve --set-teacher-password sets one"})");
  // Asking without a cookie is no error, only a "no"; a cookie whose session has ended gets a 401
  // instead, as the next test shows.
  EXPECT_EQ(serve_test::get(room.port(), "/teacher/session").body, R"({"signedIn":false})");
}

TEST(TeacherSignIn, theRightPasswordGivesACookieThatOpensTheTeachersRoutesFromItsOwnPagesOnly) {
  KeptPassword kept;
  // The path comes back in the Path of the cookies expected below. The test passes its cookies by
  // hand, so Path and Secure, which a browser would heed, don't hold back these plain requests to
  // /teacher.
  TestClassroom room({.stateFolder = kept.folder, .cookie = {"/room1/teacher", true}});
  // Its page stays: a lesson without a key ends as soon as its page goes.
  serve_test::PageSocket page(room.port());
  const std::string lesson = page.start();

  const HttpReply in = signIn(room, passwordForm);
  ASSERT_EQ(in.status, 200) << in.body;
  EXPECT_EQ(in.body, R"({"signedIn":true})");
  const std::string id = sessionOf(in);
  // ASSERT, because everything below is built on this id; an empty one would make the later
  // refusals pass for the wrong reason.
  ASSERT_EQ(id.size(), 64u) << in.headers.at("Set-Cookie");
  EXPECT_EQ(in.headers.at("Set-Cookie"),
            "velmora-teacher=" + id + "; Path=/room1/teacher; Max-Age=36000; HttpOnly; SameSite=Strict; Secure");
  // HttpOnly hides the cookie from the page's scripts, and an id repeated in the body would hand
  // it to them after all.
  EXPECT_EQ(in.body.find(id), std::string::npos);
  const Headers cookie{{"Cookie", "velmora-teacher=" + id}};
  // Differs from cookie only by the Origin. The GETs below pass without one, the POSTs need it.
  const Headers own{{"Cookie", "velmora-teacher=" + id}, {"Origin", ownOrigin(room)}};

  EXPECT_EQ(serve_test::get(room.port(), "/teacher/session", cookie).body, R"({"signedIn":true})");
  EXPECT_EQ(serve_test::get(room.port(), "/teacher/lessons", cookie).status, 200);
  serve_test::PageSocket wall(room.port(), "", "/teacher/wall",
                              {{"Cookie", "velmora-teacher=" + id}, {"Sec-WebSocket-Protocol", "velmora-wall"}});
  EXPECT_TRUE(wall.open());
  // The same cookie that just opened the wall is refused from another site's page, so the upgrade
  // checks the Origin as well as the session.
  EXPECT_EQ(wallStatus(room, cookie, "http://evil.example"), 403);
  // A POST the cookie authorises must come from the server's own page: another site's page could send the cookie too.
  const std::string stop = "/teacher/lessons/" + lesson + "/stop";
  // Three ways of not being the server's page: no Origin at all, another site's, and the "null"
  // that browsers send for pages without an origin of their own, such as sandboxed frames.
  for (const Headers& foreign : {cookie, Headers{{"Cookie", "velmora-teacher=" + id}, {"Origin", "http://evil.example"}},
                                 Headers{{"Cookie", "velmora-teacher=" + id}, {"Origin", "null"}}}) {
    const HttpReply refused = post(room, stop, foreign);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, R"({"refused":"the teacher's page of this server only"})");
  }
  // A status of 403 alone would not show that the stop had no effect; the lesson's unchanged stage
  // does.
  EXPECT_EQ(room.registry().find(lesson)->snapshot().stage, serve::LessonStage::openingScreens) << "nothing was typed";
  EXPECT_EQ(post(room, stop, own).body, R"({"typed":1,"dropped":0})");
  EXPECT_EQ(post(room, stop, {{"Authorization", "Bearer " + room.token()}}).status, 200) << "the token needs no Origin";

  // Signing out ends the session here and in the browser, and only from the teacher's own page.
  EXPECT_EQ(post(room, "/teacher/sign-out", cookie).status, 403);
  const HttpReply out = post(room, "/teacher/sign-out", own);
  EXPECT_EQ(out.status, 200);
  // A browser replaces a cookie only if name and path match, so Path has to be the one from the
  // sign-in. Max-Age=0 then drops it at once.
  EXPECT_EQ(out.headers.at("Set-Cookie"),
            "velmora-teacher=; Path=/room1/teacher; Max-Age=0; HttpOnly; SameSite=Strict; Secure");
  // The old cookie is sent again by hand, so the 401 shows that the server itself has forgotten
  // the session, whatever the browser does.
  EXPECT_EQ(serve_test::get(room.port(), "/teacher/lessons", cookie).status, 401);
  // Sent with the right Origin, so that the missing session is what refuses it: 401, not the 403
  // of a foreign page.
  EXPECT_EQ(wallStatus(room, cookie, ownOrigin(room)), 401);
  HttpReply ended = serve_test::get(room.port(), "/teacher/session", cookie);
  EXPECT_EQ(ended.status, 401);
  EXPECT_EQ(ended.headers["Set-Cookie"], "velmora-teacher=; Path=/room1/teacher; Max-Age=0; HttpOnly; SameSite=Strict; Secure");
  EXPECT_EQ(serve_test::get(room.port(), "/teacher/lessons", {{"Authorization", "Bearer " + room.token()}}).status, 200)
      << "the token link keeps working";
}

TEST(TeacherSignIn, refusesWhatIsNotTheTeachersPasswordFromTheTeachersPage) {
  KeptPassword kept;
  TestClassroom room({.stateFolder = kept.folder});
  // An empty Origin stands for the room's own, whose port is known only at run time, and an empty
  // answer means that the body isn't compared. The unencoded password is a 401, not a 400: its &
  // ends the field, which leaves one password, but a shorter one. The two long bodies lie on
  // either side of the size limit: 20000 letters are refused as a body, 2000 only as a password.
  const struct {
    const char* what;
    http::verb method;
    Headers headers;
    std::string body;
    int status;
    std::string answer;
  } cases[] = {
      {"a wrong password", http::verb::post, {{"Origin", ""}}, "password=chalk", 401, R"({"refused":"not the teacher's password"})"},
      {"the password in other letter case", http::verb::post, {{"Origin", ""}}, "password=BL%C3%84CK+BOARD+%26+CHALK", 401, ""},
      {"the password unencoded", http::verb::post, {{"Origin", ""}}, std::string("password=") + password, 401, ""},
      {"no password", http::verb::post, {{"Origin", ""}}, "", 400, R"({"refused":"the form has no one field 'password'"})"},
      {"two passwords", http::verb::post, {{"Origin", ""}}, std::string(passwordForm) + "&password=x", 400, ""},
      {"bad encoding", http::verb::post, {{"Origin", ""}}, "password=%G0", 400, ""},
      {"from another site's page", http::verb::post, {{"Origin", "http://evil.example"}}, passwordForm, 403,
       R"({"refused":"sign in on the teacher's page of this server"})"},
      {"from no page", http::verb::post, {}, passwordForm, 403, ""},
      {"by GET", http::verb::get, {{"Origin", ""}}, "", 405, R"({"refused":"use POST"})"},
      {"a body too large", http::verb::post, {{"Origin", ""}}, "password=" + std::string(20000, 'a'), 413, ""},
      {"a password too long", http::verb::post, {{"Origin", ""}}, "password=" + std::string(2000, 'a'), 401, ""},
  };
  for (const auto& c : cases) {
    Headers headers = c.headers;
    // Only an Origin that is present but empty is filled in; the case "from no page" has none and
    // must go out without it.
    if (headers.count("Origin") && headers.at("Origin").empty()) headers["Origin"] = ownOrigin(room);
    // Not through signIn, which always posts and always adds an Origin.
    const HttpReply reply = serve_test::send(room.port(), c.method, std::string(serve::signInPath), headers, c.body);
    EXPECT_EQ(reply.status, c.status) << c.what;
    if (!c.answer.empty()) {
      EXPECT_EQ(reply.body, c.answer) << c.what;
    }
    EXPECT_EQ(reply.headers.count("Set-Cookie"), 0u) << c.what;
  }
  // An id of the right length that was never given out, and the empty value that signing out
  // leaves in the cookie; neither may count as a session.
  for (const std::string& cookie : {"velmora-teacher=" + std::string(64, 'a'), std::string("velmora-teacher=")})
    EXPECT_EQ(serve_test::get(room.port(), "/teacher/lessons", {{"Cookie", cookie}}).status, 401) << cookie;
  EXPECT_EQ(signIn(room, passwordForm).status, 200) << "and after all of them, the right one";
}

// Passwords share the brake of wrong tokens: while an address waits, nothing of it is compared, the
// right password neither, and one is compared per wait.
TEST(TeacherSignIn, slowsDownAnAddressThatKeepsGuessingAndComparesOnePasswordPerWait) {
  KeptPassword kept;
  // All requests come from one loopback address, so they share one brake. With the first and the
  // longest wait equal, each wait is 700 ms instead of growing, which keeps the bounds below
  // simple.
  TestClassroom room({.wrongTokens = {.freeTries = 1, .firstWait = 700ms, .longestWait = 700ms, .waitingPerAddress = 1},
                      .stateFolder = kept.folder});
  // Times the whole exchange, the hashing of the password included. That can only add to the lower
  // bounds, but the upper bound of the free try relies on the quick hash of KeptPassword.
  const auto timed = [&](const std::string& form, int status) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(signIn(room, form).status, status) << form;
    return std::chrono::steady_clock::now() - start;
  };
  EXPECT_LT(timed("password=guess1", 401), 700ms) << "a free try";
  EXPECT_GE(timed("password=guess2", 401), 700ms) << "braked";
  timed(passwordForm, 200);
  // The right password took this wait's turn: the next guess waits for the next turn, then for its refusal.
  // (Its 700 ms and its refusal's 700 ms, less the moments since the right password was compared.)
  EXPECT_GE(timed("password=guess3", 401), 1000ms);
}

}  // namespace
