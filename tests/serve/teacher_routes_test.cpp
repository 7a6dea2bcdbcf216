// The teacher's routes and the wall's socket over real loopback sockets: what
// a script of the school's gets with the token, and the refusals of every
// route without it.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <optional>
#include <regex>
#include <thread>

#include "drive_files.h"
#include "scratch_folder.h"
#include "serve/journal/journal_folder.h"
#include "serve/teacher/teacher_routes.h"
#include "socket_client.h"

namespace {

using namespace std::chrono_literals;
using serve_test::get;
using serve_test::HttpReply;
using serve_test::PageSocket;
using serve_test::rawExchange;
using serve_test::TestClassroom;
using Headers = std::map<std::string, std::string>;
namespace http = boost::beast::http;

// Takes whatever string it is given, so the tests also use it to send a made-up value, a lesson id
// or a shortened token in a well-formed header.
Headers bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

// Builds one header value that offers two subprotocols: the wall's own name, and the token behind
// its prefix. A page's script cannot set an Authorization header on a WebSocket, so the token has
// to travel this way.
std::string wallProtocols(const std::string& token) {
  return std::string(serve::wallProtocol) + ", " + std::string(serve::bearerProtocolPrefix) + token;
}

// The status of an upgrade to the wall's socket, with these header lines.
int wallUpgradeStatus(unsigned short port, const Headers& headers, const std::string& origin = "") {
  // The upgrade is written out by hand, so that a plain HTTP refusal can be read as a status.
  // Without an `origin` it names the server's own address, so a refusal then comes from the other
  // headers and not from the origin.
  std::string request = "GET /teacher/wall HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: " +
                        (origin.empty() ? "http://127.0.0.1:" + std::to_string(port) : origin) + "\r\n";
  // Each extra header ends its own line; the empty line that closes the request is added only when
  // it is sent, so this loop has to run before that.
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  const std::string reply = rawExchange(port, request + "\r\n");
  // "HTTP/1.1 " is nine characters long, so the three characters from index 9 are the status:
  // "HTTP/1.1 401 ..." gives 401. A reply that does not begin this way, an empty one included,
  // gives 0, which equals no status a test expects.
  return reply.starts_with("HTTP/1.1 ") ? std::stoi(reply.substr(9, 3)) : 0;
}

// A student's page at the caps-lock notice.
struct Student {
  // Starts a new lesson and returns once its first screen is up, so a test may type at once. The
  // check is an EXPECT because gtest's ASSERT macros return from the function, which a constructor
  // does not allow.
  explicit Student(TestClassroom& room) : page(room.port()), id(page.start()) { EXPECT_TRUE(page.waitShown("CAPS LOCK ON")); }
  // A failed ASSERT here returns from this method only: the test is marked as failed but still
  // runs on to its next line.
  void registers(const std::string& name, const std::string& section) { ASSERT_TRUE(page.registerAndPlay(name, section)); }
  // Must stay declared before `id`: members are initialised in the order of their declaration, and
  // `id` comes from calling start() on this page.
  PageSocket page;
  std::string id;
};

HttpReply post(TestClassroom& room, const std::string& target, const Headers& headers, const std::string& body = "") {
  return serve_test::send(room.port(), http::verb::post, target, headers, body);
}

// A request of a table of cases, and the reply it gets; an empty `answer` is not looked at.
struct Asked {
  const char* what;
  http::verb method;
  std::string target;
  std::string body;
  int status;
  std::string answer;
};

// Sends the cases one after another with the same headers and compares the whole body, not a part
// of it. A case that fails does not stop the ones after it, and is named by its `what`.
void expectAnswers(TestClassroom& room, const Headers& headers, const std::vector<Asked>& cases) {
  for (const Asked& c : cases) {
    const HttpReply reply = serve_test::send(room.port(), c.method, c.target, headers, c.body);
    EXPECT_EQ(reply.status, c.status) << c.what;
    if (!c.answer.empty()) {
      EXPECT_EQ(reply.body, c.answer) << c.what;
    }
  }
}

// Types each key once the page shows the text before it; whether the page then shows the key's text.
bool typesInTurn(PageSocket& page, std::initializer_list<std::pair<const char*, const char*>> keys) {
  for (const auto& [key, shown] : keys) {
    page.sendText(key);
    // Waiting for each text before the next key keeps a key from arriving at a screen that is not
    // up yet. The first text that fails to come ends the run, and the remaining keys are not sent.
    if (!page.waitShown(shown)) return false;
  }
  return true;
}

// From the caps-lock notice, "S", "S" and "Q" end on the login name "Q" only
// when no key reached the lesson before them: one more would have left the
// notice, and the name would be "SQ".
bool nothingTypedYet(PageSocket& page) {
  // The "? " in front of the name anchors the match. With a stray "S" in the name the screen would
  // hold "? SQ", which does not contain "? Q", so the last wait would fail.
  return typesInTurn(page, {{"S", "PRESS S TO START"}, {"S", "LOGIN NAME"}, {"Q", "? Q"}});
}

// One key more than a request may carry, as a JSON array.
std::string tooManyKeys() {
  std::string many = "[";
  // The comma goes in front of every element but the first, which gives ["x","x",...] with 65
  // elements and no trailing comma. It is valid JSON made of valid keys, so only the number of
  // them can be the reason for a refusal.
  for (int i = 0; i < 65; ++i) many += std::string(i ? "," : "") + "\"x\"";
  return many + "]";
}

// Tries each of nine callers on each of ten requests, then on the wall's socket. The unknown route
// and the DELETE are among them on purpose: they too answer 401, not 404 or 405, so a caller
// without the token cannot find out which routes exist.
TEST(TeacherRoutes, refuseEveryoneWithoutTheTokenAndTouchNoLesson) {
  TestClassroom room({});
  Student student(room);
  const std::string token = room.token();
  const std::string lesson = "/teacher/lessons/" + student.id;
  // Each entry is one way of coming without a valid token. `query` is appended to the path and
  // `headers` go out as they are, so the real token also turns up here, but in places where it
  // must not count.
  const struct {
    const char* what;
    Headers headers;
    std::string query;
  } strangers[] = {
      {"no token", {}, ""},
      {"a wrong token", bearer(std::string(64, 'a')), ""},
      {"a student's lesson id", bearer(student.id), ""},
      {"the token cut short", bearer(token.substr(1)), ""},
      {"the token in the query string", {}, "?token=" + token},
      {"the token without its scheme", {{"Authorization", token}}, ""},
      {"the token as a password", {{"Authorization", "Basic " + token}}, ""},
      {"the token as the wall's protocol, wrongly named", {{"Sec-WebSocket-Protocol", "bearer." + token}}, ""},
      {"a student's lesson id as the wall's protocol", {{"Sec-WebSocket-Protocol", wallProtocols(student.id)}}, ""},
  };
  // The bodies for the two keys routes are ones the server would accept with the token. If a route
  // acted before checking the token, an Enter would reach the lesson, and the checks on the lesson
  // after the loops would notice.
  const struct {
    http::verb method;
    std::string path;
    std::string body;
  } routes[] = {
      {http::verb::get, "/teacher/lessons", ""},
      {http::verb::post, lesson + "/stop", ""},
      {http::verb::post, lesson + "/keys", R"(["Enter"])"},
      {http::verb::post, "/teacher/lessons/stop", ""},
      {http::verb::post, "/teacher/lessons/keys", R"({"keys":["Enter"],"stage":"openingScreens"})"},
      {http::verb::get, "/teacher/join", ""},
      {http::verb::get, "/teacher/report", ""},
      {http::verb::get, "/teacher/report/students.csv", ""},
      {http::verb::get, "/teacher/no-such-route", ""},
      {http::verb::delete_, "/teacher/lessons", ""},
  };
  for (const auto& stranger : strangers) {
    for (const auto& route : routes) {
      HttpReply reply = serve_test::send(room.port(), route.method, route.path + stranger.query, stranger.headers, route.body);
      EXPECT_EQ(reply.status, 401) << stranger.what << ": " << route.path;
      EXPECT_EQ(reply.body, "") << stranger.what << ": " << route.path;
      EXPECT_EQ(reply.headers["WWW-Authenticate"], "Bearer") << stranger.what << ": " << route.path;
    }
    // wallUpgradeStatus has a fixed path without a query, so the caller with the token in the
    // query string would only repeat the "no token" case here.
    if (stranger.query.empty()) {
      EXPECT_EQ(wallUpgradeStatus(room.port(), stranger.headers), 401) << stranger.what;
    }
  }
  // The lesson has not moved on after all those requests. The stage alone would not show a key
  // that leaves it within the opening screens, which is why the typed name is checked as well at
  // the end.
  EXPECT_EQ(room.registry().find(student.id)->snapshot().stage, serve::LessonStage::openingScreens);

  // With the token, from another site's page, the wall's socket is still refused.
  EXPECT_EQ(wallUpgradeStatus(room.port(), {{"Sec-WebSocket-Protocol", wallProtocols(token)}}, "http://evil.example"), 403);
  // And the student's own page, at its own lesson's socket, lists nothing and types only into its own lesson.
  student.page.sendText("watch " + student.id);
  // "watch" is a command of the wall's socket. On a lesson's own socket it is taken as a
  // keystroke, and refused as none.
  EXPECT_EQ(student.page.nextText(), R"({"refused":"not a keystroke"})");
  EXPECT_TRUE(nothingTypedYet(student.page)) << "no key reached the lesson";
}

// Reads the stage from the teacher's list over HTTP, not from the registry, so it sees what a
// script of the school's would see. It searches the text instead of parsing it, and relies on "id"
// opening each lesson's object and on "stage" following within it.
std::string stageOf(TestClassroom& room, const std::string& id) {
  const std::string lessons = get(room.port(), "/teacher/lessons", bearer(room.token())).body;
  const std::size_t at = lessons.find("{\"id\":\"" + id + "\"");
  // This text is no stage's name, so a comparison with a stage fails and shows the reason in its
  // message.
  if (at == std::string::npos) return "not listed";
  // The searched text "stage":" with its quotes is nine characters long, so adding 9 lands on the
  // first letter of the value. The value then runs to the next quote: "stage":"ended" gives ended.
  const std::size_t stage = lessons.find("\"stage\":\"", at) + 9;
  return lessons.substr(stage, lessons.find('"', stage) - stage);
}

// Follows one lesson from the stop through the result file to its end, with a second lesson open
// beside it to show that the stop reaches one lesson only. The order is fixed: each key is sent
// only when the screen it is meant for is up.
TEST(TeacherRoutes, stopOneLessonAsF10WouldAndEndItThroughTheTeachersMenu) {
  TestClassroom room({});
  Student kavlom(room);
  Student other(room);
  kavlom.registers("KAVLOM", "OPC");
  const Headers token = bearer(room.token());

  HttpReply stopped = post(room, "/teacher/lessons/" + kavlom.id + "/stop", token);
  EXPECT_EQ(stopped.status, 200);
  // The stop is counted like a key, so one stop reports one typed key.
  EXPECT_EQ(stopped.body, R"({"typed":1,"dropped":0})");
  EXPECT_EQ(stopped.headers["Referrer-Policy"], "no-referrer");
  ASSERT_TRUE(kavlom.page.waitShown("STOPPED AT QUESTION  1 "));
  EXPECT_TRUE(kavlom.page.waitShown("KAVLOM     SCORE:  0 "));
  EXPECT_EQ(stageOf(room, kavlom.id), "stopScreen");
  EXPECT_EQ(stageOf(room, other.id), "openingScreens");

  // The Enter that follows is for this prompt, which comes later than the stop screen's first
  // lines; hence a longer wait than the default.
  ASSERT_TRUE(kavlom.page.waitShown("PRESS <ENTER> PLEASE.", 10s));
  EXPECT_EQ(post(room, "/teacher/lessons/" + kavlom.id + "/keys", token, R"(["Enter"])").body, R"({"typed":1,"dropped":0})");
  ASSERT_TRUE(kavlom.page.waitShown("TEACHER'S MENU"));
  EXPECT_EQ(stageOf(room, kavlom.id), "teacherMenu");
  // The file's name is the last letter of the section followed by the login name: OPC and KAVLOM
  // give CKAVLOM, as OPA and ANNA give AANNA further down. It is read as soon as the menu shows,
  // so the lesson must have written it by then.
  const std::string result = velmora_test::fileBytes(room.drive() / "USER_PRG" / "SCORES" / "CKAVLOM.GN1");
  // The line breaks on both sides make this match a whole line of the file. On a failure only the
  // file's first 200 characters are printed.
  EXPECT_NE(result.find("\r\nSTOPPED AT # 1 \r\n"), std::string::npos) << result.substr(0, 200);

  // Two keys in one request are typed in their order: "1" picks the menu's entry and Enter
  // confirms it. This route counts keys, so the answer is 2.
  EXPECT_EQ(post(room, "/teacher/lessons/" + kavlom.id + "/keys", token, R"(["1", "Enter"])").body,
            R"({"typed":2,"dropped":0})");
  EXPECT_EQ(kavlom.page.nextText(), R"({"ended":"finished"})");
  EXPECT_EQ(stageOf(room, kavlom.id), "ended") << "an ended lesson stays on the list a while, as ended once its page knows";
  // Being listed is not the same as running: the ended lesson is still in the list, yet a stop for
  // it finds no running lesson.
  EXPECT_EQ(post(room, "/teacher/lessons/" + kavlom.id + "/stop", token).status, 404);
  other.page.sendText("x");
  EXPECT_TRUE(other.page.waitShown("PRESS S TO START")) << "only the one lesson stopped: the other goes on";
}

// Sends bad requests to a lesson that stays at its first screen, then types a name. Had a refused
// request typed even one key, the screens after it would come one key too early and the name would
// not be "Q" alone.
TEST(TeacherRoutes, refuseKeysThatAreNoKeysAndTypeNothingOfThem) {
  TestClassroom room({});
  Student student(room);
  const Headers token = bearer(room.token());
  const std::string keys = "/teacher/lessons/" + student.id + "/keys";
  // A request is taken whole or not at all: "x" before "Shift" is valid, but is not typed. The
  // sizes are chosen as well: the nested arrays are 16,000 bytes and get 400 from the check of the
  // body, while the padded array of 20,002 bytes gets 413.
  expectAnswers(room, token, {
      {"not JSON", http::verb::post, keys, "Enter", 400, R"({"refused":"the body is not a JSON array of key names"})"},
      {"an object", http::verb::post, keys, R"({"key":"Enter"})", 400, R"({"refused":"the body is not a JSON array of key names"})"},
      {"nested arrays", http::verb::post, keys, std::string(8000, '[') + std::string(8000, ']'), 400,
       R"({"refused":"the body is not a JSON array of key names"})"},
      {"a key among no keys", http::verb::post, keys, R"(["x", "Shift", "Enter"])", 400, R"({"refused":"not a keystroke","key":"Shift"})"},
      {"markup as a key", http::verb::post, keys, R"(["<b>"])", 400, R"({"refused":"not a keystroke","key":"<b>"})"},
      {"a body too large", http::verb::post, keys, "[" + std::string(20000, ' ') + "]", 413, ""},
      {"keys by GET", http::verb::get, keys, "", 405, R"({"refused":"use POST"})"},
      {"an unknown lesson", http::verb::post, "/teacher/lessons/" + std::string(32, '0') + "/keys", R"(["x"])", 404,
       R"({"refused":"no such lesson is running"})"},
      {"no lesson at all", http::verb::post, "/teacher/lessons//keys", R"(["x"])", 404, R"({"refused":"no such lesson is running"})"},
      {"another action", http::verb::post, "/teacher/lessons/" + student.id + "/erase", "", 404, R"({"refused":"no such route"})"},
      {"the list by POST", http::verb::post, "/teacher/lessons", "", 405, R"({"refused":"use GET"})"},
      {"no keys", http::verb::post, keys, "[]", 200, R"({"typed":0,"dropped":0})"},
  });
  EXPECT_EQ(post(room, keys, token, tooManyKeys()).body, R"({"refused":"too many keys at once"})");

  // A letter the code page lacks is lost as at the keyboard, and the keys around it go in.
  EXPECT_EQ(post(room, keys, token, R"(["\u20ac", "S"])").body, R"({"typed":1,"dropped":1})");
  // Exactly one key, the "S" after the dropped letter, has left the caps-lock notice. The next "S"
  // therefore opens the login name and "Q" is its first letter.
  EXPECT_TRUE(student.page.waitShown("PRESS S TO START"));
  EXPECT_TRUE(typesInTurn(student.page, {{"S", "LOGIN NAME"}, {"Q", "? Q"}})) << "nothing of the refused keys was typed";
}

// A teacher's wall as a test sees it. until() reads the socket and sorts what comes: text messages
// are collected in `texts`, binary ones are applied to the screens in `tiles`. Nothing is read in
// between, so `tiles` and `texts` are only as new as the last call of until().
struct WallPage {
  explicit WallPage(TestClassroom& room) : socket(room.port(), "", "/teacher/wall", {{"Sec-WebSocket-Protocol", wallProtocols(room.token())}}) {}

  // Reads the wall's messages until `done` holds; false when it does not in time.
  bool until(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    // The end is fixed once, before the first message. A wall that keeps sending therefore cannot
    // stretch the wait beyond `timeout`.
    const auto end = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before each read, so a call whose condition already holds returns at
    // once and leaves waiting messages unread.
    while (!done()) {
      // The cast cuts off fractions, so less than a millisecond counts as no time left and ends
      // the wait.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      const auto message = socket.next(left);
      if (!message) return false;
      ++messages;
      if (message->text) texts += message->bytes + "\n";
      else EXPECT_TRUE(serve_test::applyWallScreens(message->bytes, tiles));
    }
    return true;
  }
  bool tileShows(int serial, const std::string& text) {
    // The screen's rows count from 1. Looking up a serial that no message has named yet adds an
    // entry for it to the map, so asking too early is harmless: until() simply asks again after
    // the next message.
    for (int row = 1; row <= console::gridRows; ++row)
      if (tiles[serial].rowText(row).find(text) != std::string::npos) return true;
    return false;
  }

  PageSocket socket;
  // Keyed by the lesson's serial number, not by its id. Kept between messages, because a message
  // carries changes that build on the screens before it.
  std::map<int, console::web::ScreenPicture> tiles;
  // Everything received since the socket opened, one message to a line. It is not cleared, so a
  // text once found stays found: a search here tells that something was said, not that it still
  // holds.
  std::string texts;
  // Counts texts and screens alike, which lets a test show that the wall stayed silent.
  int messages = 0;
};

TEST(TeacherWall, showsEveryLessonLiveAndSendsOnlyWhatChanged) {
  TestClassroom room({});
  Student first(room);
  Student second(room);
  // The wall's screens and its "order" list name lessons by serial, while the lesson list and the
  // routes use the id, so the test needs both.
  const int firstSerial = room.registry().find(first.id)->serial();
  const int secondSerial = room.registry().find(second.id)->serial();
  WallPage wall(room);
  ASSERT_TRUE(wall.until([&] { return wall.tileShows(firstSerial, "CAPS LOCK ON") && wall.tileShows(secondSerial, "CAPS LOCK ON"); }));
  EXPECT_NE(wall.texts.find("\"id\":\"" + first.id + "\""), std::string::npos) << wall.texts;
  // The first student's lesson was opened first, so its serial has to come first in the list.
  EXPECT_NE(wall.texts.find("\"order\":[" + std::to_string(firstSerial) + "," + std::to_string(secondSerial) + "]"),
            std::string::npos)
      << wall.texts;

  second.page.sendText("x");
  // The class report is made on a thread of its own and may be told of at any moment until then.
  ASSERT_TRUE(wall.until([&] {
    return wall.tileShows(secondSerial, "PRESS S TO START") && wall.texts.find(R"({"report":{"version":)") != std::string::npos;
  }));
  const int before = wall.messages;
  // The condition is never true, so until() reads whatever arrives for the full 700 ms and returns
  // false. Only the count of messages then tells whether the wall was silent.
  EXPECT_FALSE(wall.until([] { return false; }, 700ms));
  EXPECT_EQ(wall.messages, before) << "nothing changed, so nothing was sent";

  // The screen the teacher takes over follows it; the student's page shows the same.
  wall.socket.sendText("watch " + second.id);
  EXPECT_EQ(post(room, "/teacher/lessons/" + second.id + "/keys", bearer(room.token()), R"(["S"])").status, 200);
  ASSERT_TRUE(wall.until([&] { return wall.tileShows(secondSerial, "LOGIN NAME"); }));
  EXPECT_TRUE(second.page.waitShown("LOGIN NAME"));
  // The first lesson's tile still shows its old screen, so the change was applied to the second
  // lesson only.
  EXPECT_TRUE(wall.tileShows(firstSerial, "CAPS LOCK ON"));
  EXPECT_NE(wall.texts.find(R"("csv":["students.csv","gradebook.csv","items.csv","lessons.csv","skipped.csv"]}})"),
            std::string::npos);
}

Headers from(const std::string& address, Headers headers) {
  headers["X-Forwarded-For"] = address;
  return headers;
}

// Two wrong tokens are free, and the third guess has to wait. The first and the longest wait are
// both 800 ms, so the wait cannot grow and the test knows its length. With two requests allowed to
// wait per address, the third guess and the request with the right token fill the places, and a
// further one is closed.
TEST(TeacherRoutes, slowDownAnAddressThatKeepsGuessingOverEveryConnectionItOpens) {
  // Behind a trusted proxy, so that the guesser and the teacher have addresses of their own.
  TestClassroom room({.wrongTokens = {.freeTries = 2, .firstWait = 800ms, .longestWait = 800ms, .waitingPerAddress = 2},
                      .trustedProxies = {"127.0.0.1"}});
  const Headers wrong = from("10.0.0.9", bearer(std::string(64, 'b')));
  // Uses up the two free tries; both are answered without the wait.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(get(room.port(), "/teacher/lessons", wrong).status, 401);
  const auto waitingFromTheGuesser = [&](std::size_t count) {
    // Polls for up to 500 times 10 ms, about five seconds, because the server's count changes on
    // its own time. The count is read once more for the result.
    for (int tries = 0; tries < 500 && room.waitingFrom("10.0.0.9") != count; ++tries) std::this_thread::sleep_for(10ms);
    return room.waitingFrom("10.0.0.9") == count;
  };
  // Those two connections, kept alive, have gone.
  ASSERT_TRUE(waitingFromTheGuesser(0));

  // Set by the guesser's thread and read by the test's, hence atomic.
  std::atomic<bool> refused = false;
  // Taken before the guess is sent, so the time measured includes the whole wait and can be
  // compared with 800 ms from below.
  const auto start = std::chrono::steady_clock::now();
  // The request blocks until it is answered, so it needs a thread of its own while the test goes
  // on asking.
  std::thread guesser([&] {
    EXPECT_EQ(get(room.port(), "/teacher/lessons", wrong).status, 401);
    refused = true;
  });
  ASSERT_TRUE(waitingFromTheGuesser(1)) << "the third guess brakes the address";
  // Braked, the address gets no token compared until its wait is over, however it connects: the right one too.
  std::thread sameAddress([&] {
    EXPECT_EQ(get(room.port(), "/teacher/lessons", from("10.0.0.9", bearer(room.token()))).status, 200);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 800ms) << "answered before the wait was over";
  });
  // Both places must be taken before the next request is sent; otherwise that one would wait too,
  // and not be closed.
  ASSERT_TRUE(waitingFromTheGuesser(2));
  // Two of its requests wait already: a further one meanwhile is closed without an answer.
  EXPECT_EQ(rawExchange(room.port(), "GET /teacher/lessons HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Forwarded-For: 10.0.0.9\r\n\r\n"),
            "");
  // The same server and the same token, but another forwarded address: the wait belongs to the
  // address, not to the server as a whole.
  EXPECT_EQ(get(room.port(), "/teacher/lessons", from("10.0.0.1", bearer(room.token()))).status, 200);
  EXPECT_FALSE(refused) << "the teacher elsewhere is answered while the guess still waits";
  // Both threads use the test's local variables by reference, so they must have finished before
  // the test returns.
  guesser.join();
  sameAddress.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 800ms);
}

// Asks for the report until it holds the text, because the report is made in the background and
// lags behind the result files. It gives up after 300 tries 20 ms apart, at least six seconds, and
// returns the last reply either way, so the caller has to check it.
HttpReply reportWhen(TestClassroom& room, const std::string& holding) {
  HttpReply reply;
  for (int tries = 0; tries < 300; ++tries) {
    reply = get(room.port(), "/teacher/report", bearer(room.token()));
    if (reply.status == 200 && reply.body.find(holding) != std::string::npos) break;
    std::this_thread::sleep_for(20ms);
  }
  return reply;
}

TEST(TeacherRoutes, serveTheClassReportOfTheScoresFolderAsItGrowsAndNoOtherFile) {
  TestClassroom room({});
  const Headers token = bearer(room.token());
  HttpReply page = reportWhen(room, "<html");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.headers["Content-Type"], "text/html; charset=utf-8");
  EXPECT_TRUE(page.headers["Content-Security-Policy"].starts_with("default-src 'none'; style-src 'sha256-"));
  // The name is absent before the lesson is played, so finding it later shows that the report has
  // taken in the new file.
  EXPECT_EQ(page.body.find("KAVLOM"), std::string::npos);
  // With no lesson played yet the file name holds only the day. Once there is a student of OPC,
  // the section comes before it, as the tables further down check.
  const std::regex classroomDay("attachment; filename=\"velmora-\\d{4}-\\d\\d-\\d\\d-students\\.csv\"");
  EXPECT_TRUE(std::regex_match(get(room.port(), "/teacher/report/students.csv", token).headers["Content-Disposition"],
                               classroomDay));

  Student kavlom(room);
  kavlom.registers("KAVLOM", "OPC");
  post(room, "/teacher/lessons/" + kavlom.id + "/stop", token);
  ASSERT_TRUE(kavlom.page.waitShown("PRESS <ENTER> PLEASE.", 10s));
  post(room, "/teacher/lessons/" + kavlom.id + "/keys", token, R"(["Enter"])");
  ASSERT_TRUE(kavlom.page.waitShown("TEACHER'S MENU"));
  page = reportWhen(room, "KAVLOM");
  EXPECT_NE(page.body.find("KAVLOM"), std::string::npos) << "the new result file is in the report";

  for (const char* table : {"students", "gradebook", "items", "lessons", "skipped"}) {
    HttpReply csv = get(room.port(), "/teacher/report/" + std::string(table) + ".csv", token);
    EXPECT_EQ(csv.status, 200) << table;
    EXPECT_EQ(csv.headers["Content-Type"], "text/csv; charset=utf-8") << table;
    // The section's and the day's: the tables of every week and class can sit in one folder.
    const std::regex sectionDay("attachment; filename=\"velmora-OPC-\\d{4}-\\d\\d-\\d\\d-" + std::string(table) +
                                "\\.csv\"");
    EXPECT_TRUE(std::regex_match(csv.headers["Content-Disposition"], sectionDay)) << csv.headers["Content-Disposition"];
    // The three bytes are UTF-8's byte order mark, by which spreadsheet programs recognise the
    // encoding.
    EXPECT_TRUE(csv.body.starts_with("\xef\xbb\xbf")) << table;
  }
  // Without a class list a row of the gradebook begins with the login name; with one it begins
  // with the account, as the next test shows.
  EXPECT_NE(get(room.port(), "/teacher/report/gradebook.csv", token).body.find("\r\nKAVLOM,OPC,"), std::string::npos);
  EXPECT_NE(get(room.port(), "/teacher/report/lessons.csv", token).body.find("KAVLOM"), std::string::npos);

  // Only the report's own tables: never a file by a name from the request.
  for (const char* target : {"/teacher/report/CKAVLOM.GN1", "/teacher/report/../USER_PRG/SCORES/CKAVLOM.GN1",
                             "/teacher/report/%2e%2e/students.csv", "/teacher/report/students.csv/", "/teacher/report/STUDENTS.CSV",
                             "/teacher/report/", "/teacher/report/students", "/teacher/reports", "/teacher/report/x/students.csv"}) {
    const HttpReply refused = get(room.port(), target, token);
    EXPECT_EQ(refused.status, 404) << target;
    // "STOPPED AT" is a line of the result file itself, so its absence shows that the file's
    // contents did not come along with the refusal.
    EXPECT_EQ(refused.body.find("STOPPED AT"), std::string::npos) << target;
  }
  EXPECT_EQ(post(room, "/teacher/report", token).status, 405);
}

// The report's page or table once it holds the text, or no longer does.
HttpReply reportUntil(TestClassroom& room, const std::string& target, const std::string& text, bool holding = true) {
  HttpReply reply;
  for (int tries = 0; tries < 300; ++tries) {
    reply = get(room.port(), target, bearer(room.token()));
    // The comparison with `holding` serves both directions: with true the loop ends when the text
    // is found, with false when it is gone. A reply other than 200 counts as not ready in either
    // case.
    if (reply.status == 200 && (reply.body.find(text) != std::string::npos) == holding) break;
    std::this_thread::sleep_for(20ms);
  }
  return reply;
}

// The teacher's class list from the page: kept in the state folder, for every report made from then on.
TEST(TeacherRoutes, aClassListGivesTheGradebookItsAccountsAndIsKeptFromRunToRun) {
  // Declared outside both blocks, so the folder outlives the first classroom and the second one
  // finds what it left.
  velmora_test::ScratchFolder state("velmora-class-list");
  // Replaces the folder's permissions, so the owner keeps full access and group and others have
  // none.
  std::filesystem::permissions(state.path(), std::filesystem::perms::owner_all);
  // Differs from the lesson's data on purpose: the fields are parted by semicolons, and the login
  // name is not in capitals. It still has to match the student KAVLOM.
  const std::string list = "Login name;Section;E-mail\r\nKavlom;OPC;kavlom@school.example\r\n";
  {
    TestClassroom room({.stateFolder = state.path()});
    const Headers token = bearer(room.token());
    Student kavlom(room);
    kavlom.registers("KAVLOM", "OPC");
    post(room, "/teacher/lessons/" + kavlom.id + "/stop", token);
    ASSERT_TRUE(kavlom.page.waitShown("PRESS <ENTER> PLEASE.", 10s));
    post(room, "/teacher/lessons/" + kavlom.id + "/keys", token, R"(["Enter"])");
    ASSERT_TRUE(kavlom.page.waitShown("TEACHER'S MENU"));
    ASSERT_NE(reportWhen(room, "KAVLOM").body.find("KAVLOM"), std::string::npos);

    const HttpReply given = post(room, "/teacher/report/class-list", token, list + "Anna;OPG;anna\r\n");
    EXPECT_EQ(given.status, 200);
    EXPECT_EQ(given.body, R"({"rows":1,"problems":["line 3: the section 'OPG' is none of OPA to OPF"]})");
    // The row now begins with the account from the list, where the login name stood before.
    EXPECT_NE(reportUntil(room, "/teacher/report/gradebook.csv", "kavlom@school.example").body.find(
                  "\r\nkavlom@school.example,OPC,"), std::string::npos);
    EXPECT_NE(reportWhen(room, "Not matched to the class list").body.find("The class list given on this page: 1 row,"),
              std::string::npos);

    // A header alone is no list. The refusal leaves the list given before in place: the second run
    // below still finds its one row.
    const HttpReply useless = post(room, "/teacher/report/class-list", token, "Name,Section,Account\n");
    EXPECT_EQ(useless.status, 400);
    EXPECT_EQ(useless.body, R"({"refused":"the class list has no rows"})");
    EXPECT_EQ(serve_test::send(room.port(), http::verb::put, "/teacher/report/class-list", token, list).status, 405);
    EXPECT_EQ(post(room, "/teacher/report/class-list", {}, list).status, 401);
  }
  {
    // A new run on the same state folder (and a drive of its own, with no lessons yet).
    TestClassroom room({.stateFolder = state.path()});
    // "0 of 0" because this classroom has a drive of its own without results; only the list was
    // carried over.
    const std::string kept = "The class list given on this page: 1 row, 0 of 0 students matched";
    EXPECT_NE(reportUntil(room, "/teacher/report", kept).body.find(kept), std::string::npos) << "kept by the run before";
    const HttpReply removed =
        serve_test::send(room.port(), http::verb::delete_, "/teacher/report/class-list", bearer(room.token()), "");
    EXPECT_EQ(removed.status, 200);
    // Waits for the words to vanish, since the report without the list is also made in the
    // background.
    EXPECT_EQ(reportUntil(room, "/teacher/report", "class list", false).body.find("class list"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(state.path() / "class-list.csv"));
  }
  // Without a state folder there is nowhere to keep a list, so a good list with the right token is
  // answered 503.
  TestClassroom stateless({});
  EXPECT_EQ(post(stateless, "/teacher/report/class-list", bearer(stateless.token()), list).status, 503);
}

// `keys` is the text of a JSON array and goes in as it is, while `stage` is a bare name that gets
// its quotes here. The answer counts lessons, not keys: three keys sent to three lessons give
// "typed":3.
std::string stageAll(TestClassroom& room, const std::string& keys, const std::string& stage) {
  return post(room, "/teacher/lessons/keys", bearer(room.token()), R"({"keys":)" + keys + R"(,"stage":")" + stage + R"("})").body;
}

TEST(TeacherRoutes, stopTheWholeClassThenRunAgainOrEndEveryLessonAtTheMenu) {
  TestClassroom room({});
  Student anna(room);
  Student bert(room);
  Student waiting(room);
  anna.registers("ANNA", "OPA");
  bert.registers("BERT", "OPB");
  std::vector<Student*> everyone = {&anna, &bert, &waiting};
  const Headers token = bearer(room.token());
  // Waits for one student after another, each for up to ten seconds. Pages that are already there
  // return at once.
  const auto allShow = [&](const std::string& text) {
    for (Student* student : everyone) {
      if (!student->page.waitShown(text, 10s)) return false;
    }
    return true;
  };

  // Three, because the student who has not registered is stopped along with the others.
  EXPECT_EQ(post(room, "/teacher/lessons/stop", token).body, R"({"stopped":3})");
  ASSERT_TRUE(allShow("STOPPED AT QUESTION"));
  EXPECT_EQ(post(room, "/teacher/lessons/stop", token).body, R"({"stopped":0})") << "a stopped lesson is not stopped again";
  ASSERT_TRUE(allShow("PRESS <ENTER> PLEASE."));
  // No lesson is at this stage, so the Enter goes nowhere. It must not be spent on the stop
  // screens, where the next line needs it.
  EXPECT_EQ(stageAll(room, R"(["Enter"])", "firstPass"), R"({"typed":0})");
  EXPECT_EQ(stageAll(room, R"(["Enter"])", "stopScreen"), R"({"typed":3})");
  ASSERT_TRUE(allShow("YOUR CHOICE: ?"));
  // Only the two registered students have a name to look for; the section's last letter comes
  // first again.
  for (const char* file : {"AANNA.GN1", "BBERT.GN1"})
    EXPECT_TRUE(std::filesystem::exists(room.drive() / "USER_PRG" / "SCORES" / file)) << file;

  // "Run again" for the class: each lesson starts afresh on the same page.
  EXPECT_EQ(stageAll(room, R"(["3","Enter","Enter"])", "teacherMenu"), R"({"typed":3})");
  ASSERT_TRUE(allShow("CAPS LOCK ON"));
  EXPECT_EQ(stageOf(room, anna.id), "openingScreens");
  // The new run has no name yet; its tile still says whose lesson it was.
  const auto annas = room.registry().find(anna.id)->snapshot();
  EXPECT_EQ(annas.loginName, "");
  EXPECT_EQ(annas.lastLoginName + " " + annas.lastClassSection, "ANNA OPA");
  EXPECT_EQ(room.registry().find(waiting.id)->snapshot().lastLoginName, "") << "nobody had registered there";

  // And "End": every lesson at the menu ends; one still running is left alone.
  EXPECT_EQ(post(room, "/teacher/lessons/" + anna.id + "/stop", token).status, 200);
  EXPECT_EQ(post(room, "/teacher/lessons/" + bert.id + "/stop", token).status, 200);
  // Only these two are stopped this time. The third lesson stays in its opening screens, to show
  // that keys for another stage pass it by.
  ASSERT_TRUE(anna.page.waitShown("PRESS <ENTER> PLEASE.", 10s) && bert.page.waitShown("PRESS <ENTER> PLEASE.", 10s));
  EXPECT_EQ(stageAll(room, R"(["Enter"])", "stopScreen"), R"({"typed":2})");
  ASSERT_TRUE(anna.page.waitShown("YOUR CHOICE: ?") && bert.page.waitShown("YOUR CHOICE: ?"));
  EXPECT_EQ(stageAll(room, R"(["1","Enter"])", "teacherMenu"), R"({"typed":2})");
  EXPECT_EQ(anna.page.nextText(), R"({"ended":"finished"})");
  EXPECT_EQ(bert.page.nextText(), R"({"ended":"finished"})");
  EXPECT_EQ(stageOf(room, waiting.id), "openingScreens");
  waiting.page.sendText("x");
  EXPECT_TRUE(waiting.page.waitShown("PRESS S TO START"));
}

// Whoever sends them, the keys a lesson takes are in its journal, and the keys
// held back while the teacher has the keyboard are not: a lesson that the
// class's keys stopped and ran again and the teacher typed into resumes where
// it stood, its journal begun afresh with the new run.
TEST(TeacherRoutes, everyKeyALessonTakesIsJournaledWhoeverSentIt) {
  namespace fs = std::filesystem;
  // Holds the journals for both halves of the test: the classroom that writes them and the
  // registry that resumes from them.
  const velmora_test::ScratchFolder state("velmora-journaled-keys");
  std::string error;
  const auto journals = serve::JournalFolder::open(state.path(), nullptr, error);
  ASSERT_TRUE(journals) << error;
  std::string id;
  console::web::ScreenPicture shown;
  {
    // The classroom gets a plain pointer, so `journals` must outlive it; it is declared outside
    // this block and also serves the registry below.
    TestClassroom room({.journals = journals.get()});
    Student anna(room);
    id = anna.id;
    anna.registers("ANNA", "OPA");
    const Headers token = bearer(room.token());
    EXPECT_EQ(post(room, "/teacher/lessons/stop", token).body, R"({"stopped":1})");
    ASSERT_TRUE(anna.page.waitShown("PRESS <ENTER> PLEASE.", 10s));
    EXPECT_EQ(stageAll(room, R"(["Enter"])", "stopScreen"), R"({"typed":1})");
    ASSERT_TRUE(anna.page.waitShown("YOUR CHOICE: ?"));
    EXPECT_EQ(stageAll(room, R"(["3","Enter","Enter"])", "teacherMenu"), R"({"typed":1})");
    ASSERT_TRUE(anna.page.waitShown("CAPS LOCK ON"));

    WallPage wall(room);
    wall.socket.sendText("watch " + id);
    // The student's "S" may only be sent once the page knows of the take-over; sent earlier, it
    // could still be typed.
    EXPECT_EQ(anna.page.nextText(), R"({"takenOver":true})");
    anna.page.sendText("S");
    EXPECT_EQ(post(room, "/teacher/lessons/" + id + "/keys", token, R"(["x"])").status, 200);
    ASSERT_TRUE(anna.page.waitShown("PRESS S TO START"));
    // Taken while the lesson is still running, as the picture the resumed lesson has to arrive at.
    shown = room.registry().find(id)->console().picture();
    room.registry().stopAll(SIGTERM);
    // The journal is read after this block, so the lessons must have finished with it first.
    room.registry().waitUntilEmpty();
  }

  const auto files = velmora_test::pathsUnder(state.path() / "journals");
  // One lesson has one file: running again did not add a second one.
  ASSERT_EQ(files.size(), 1u);
  const serve::JournalContents kept = serve::readJournal(velmora_test::fileBytes(state.path() / "journals" / files[0]));
  ASSERT_EQ(kept.damage, "");
  int runs = 0;
  for (const console::web::JournalRecord& record : kept.course) {
    // Adds 1 for each record that starts a run and 0 for others. If the first run were still in
    // the journal, the sum would be more than 1.
    runs += record.kind == console::web::JournalRecord::Kind::runStart;
    for (const console::Keystroke key : record.keys) EXPECT_NE(key.character, 'S') << "the held-back key was never typed";
  }
  EXPECT_EQ(runs, 1) << "Run again begins the journal afresh";

  // This drive is a new and empty one, so what the resumed lesson shows has to come from its
  // journal and not from files of the first run.
  fs::create_directories(state.path() / "drive" / "USER_PRG" / "SCORES");
  frame::DosDrives drives;
  drives.map('M', state.path() / "drive");
  serve::LessonRegistry registry({.drives = drives, .web = {.stepNs = 1000}, .journals = journals.get()});
  // Returns how many lessons were taken up again, here the one from the journal.
  ASSERT_EQ(registry.resume(), 1u);
  const auto lesson = registry.find(id);
  ASSERT_TRUE(lesson);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // resume() may return before the lesson has caught up with its journal, so the picture is
  // compared again and again for up to ten seconds. The last check then prints both pictures if
  // they still differ.
  while (lesson->console().picture() != shown && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(lesson->console().picture(), shown);
}

TEST(TeacherRoutes, refuseAClassRequestThatIsNotExactlyKeysAndAStage) {
  TestClassroom room({});
  Student student(room);
  const Headers token = bearer(room.token());
  const std::string notTheBody = R"({"refused":"the body is not an object of keys and the stage they go to"})";
  // Each case but the last few lines breaks one rule of the body while the rest of it is good. In
  // the case with the stage twice the second value is the lesson's real stage, so a reader that
  // kept the last of two equal names would type the key.
  expectAnswers(room, token, {
      {"a list of keys alone", http::verb::post, "/teacher/lessons/keys", R"(["x"])", 400, notTheBody},
      {"no stage", http::verb::post, "/teacher/lessons/keys", R"({"keys":["x"]})", 400, notTheBody},
      {"no keys", http::verb::post, "/teacher/lessons/keys", R"({"stage":"openingScreens"})", 400, notTheBody},
      {"another member", http::verb::post, "/teacher/lessons/keys", R"({"keys":["x"],"stage":"openingScreens","all":"yes"})",
       400, notTheBody},
      {"the stage twice", http::verb::post, "/teacher/lessons/keys",
       R"({"keys":["x"],"stage":"teacherMenu","stage":"openingScreens"})", 400, notTheBody},
      {"stages as a list", http::verb::post, "/teacher/lessons/keys", R"({"keys":["x"],"stage":["openingScreens"]})", 400,
       notTheBody},
      {"keys as a text", http::verb::post, "/teacher/lessons/keys", R"({"keys":"x","stage":"openingScreens"})", 400, notTheBody},
      {"deep nesting", http::verb::post, "/teacher/lessons/keys", std::string(8000, '{'), 400, notTheBody},
      {"an unknown stage", http::verb::post, "/teacher/lessons/keys", R"({"keys":["x"],"stage":"everywhere"})", 400,
       R"({"refused":"no such stage"})"},
      {"a key among no keys", http::verb::post, "/teacher/lessons/keys", R"({"keys":["x","Shift"],"stage":"openingScreens"})",
       400, R"({"refused":"not a keystroke","key":"Shift"})"},
      {"too many keys", http::verb::post, "/teacher/lessons/keys", R"({"keys":)" + tooManyKeys() + R"(,"stage":"openingScreens"})", 400,
       R"({"refused":"too many keys at once"})"},
      {"keys by GET", http::verb::get, "/teacher/lessons/keys", "", 405, R"({"refused":"use POST"})"},
      {"stop by GET", http::verb::get, "/teacher/lessons/stop", "", 405, R"({"refused":"use POST"})"},
      {"the join address by POST", http::verb::post, "/teacher/join", "", 405, R"({"refused":"use GET"})"},
      {"a stage nobody is at", http::verb::post, "/teacher/lessons/keys", R"({"keys":["x"],"stage":"review"})", 200,
       R"({"typed":0})"},
  });
  // The "x" counts once, for the one lesson at this stage. It is the key that leaves the notice,
  // so the "S" and "Q" after it give the name "Q" only if no refused request typed anything.
  EXPECT_EQ(stageAll(room, R"(["x"])", "openingScreens"), R"({"typed":1})");
  EXPECT_TRUE(student.page.waitShown("PRESS S TO START"));
  EXPECT_TRUE(typesInTurn(student.page, {{"S", "LOGIN NAME"}, {"Q", "? Q"}})) << "nothing of the refused keys was typed";
}

TEST(TeacherRoutes, giveTheStudentPagesAddressWithItsQrCode) {
  TestClassroom room({});
  HttpReply join = get(room.port(), "/teacher/join", bearer(room.token()));
  EXPECT_EQ(join.status, 200);
  EXPECT_EQ(join.headers["Content-Type"], "application/json");
  const std::string address = "http://127.0.0.1:" + std::to_string(room.port()) + "/";
  EXPECT_TRUE(join.body.starts_with(R"({"address":")" + address + R"(","qr":{"size":)")) << join.body;
  // The top left corner of a QR code is a square whose upper edge is seven dark modules, so the
  // first row has to begin with seven ones.
  EXPECT_NE(join.body.find(R"(,"rows":["1111111)"), std::string::npos) << join.body;
}

TEST(TeacherWall, aTakeOverHoldsBackTheStudentsKeysAndBothSidesSeeIt) {
  TestClassroom room({});
  Student student(room);
  const int serial = room.registry().find(student.id)->serial();
  // Asks the registry anew on each call, so the loop near the end sees the change when it comes.
  const auto taken = [&] { return room.registry().find(student.id)->snapshot().takenOver; };
  // Kept open after the wall's page: a lesson nobody has registered in ends once it has no page.
  std::optional<PageSocket> reloaded;
  {
    // The wall lives only in this block; leaving it closes the wall's socket, which is what the
    // last part of the test is about.
    WallPage wall(room);
    ASSERT_TRUE(wall.until([&] { return wall.tileShows(serial, "CAPS LOCK ON"); }));
    wall.socket.sendText("watch " + student.id);
    EXPECT_EQ(student.page.nextText(), R"({"takenOver":true})");
    ASSERT_TRUE(wall.until([&] { return wall.texts.find(R"("takenOver":true)") != std::string::npos; }));
    // The take-over is told in three places: to the student's page, on the wall, and in the list a
    // script reads.
    EXPECT_NE(get(room.port(), "/teacher/lessons", bearer(room.token())).body.find(R"("takenOver":true)"), std::string::npos);

    // Held back, neither typed now nor later: the name typed at the end is "K" alone, not "SK".
    student.page.sendText("S");
    EXPECT_EQ(post(room, "/teacher/lessons/" + student.id + "/keys", bearer(room.token()), R"(["S"])").status, 200);
    ASSERT_TRUE(student.page.waitShown("PRESS S TO START")) << "the teacher's keys go in";

    // A reloaded page hears at once that the teacher has the keyboard.
    reloaded.emplace(room.port());
    EXPECT_EQ(reloaded->start("attach " + student.id), student.id);
    EXPECT_EQ(reloaded->nextText(), R"({"takenOver":true})");
    // "watch" without an id lets go of the lesson while the wall stays open.
    wall.socket.sendText("watch");
    EXPECT_EQ(reloaded->nextText(), R"({"takenOver":false})");
    EXPECT_FALSE(taken());
    reloaded->sendText("S");
    ASSERT_TRUE(reloaded->waitShown("LOGIN NAME"));

    // Taken over once more, so that the wall closes while the teacher still has the keyboard.
    wall.socket.sendText("watch " + student.id);
    EXPECT_EQ(reloaded->nextText(), R"({"takenOver":true})");
  }
  // The wall's page closed: the teacher has let go.
  PageSocket again(room.port());
  EXPECT_EQ(again.start("attach " + student.id), student.id);
  // The server notices the closed socket in its own time, so this allows it about five seconds.
  for (int tries = 0; tries < 250 && taken(); ++tries) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(taken());
  again.sendText("K");
  EXPECT_TRUE(again.waitShown("? K"));
}

TEST(LessonSocket, aPageNamesItsSeatAndTheListShowsItWithTheClientsAddress) {
  TestClassroom room({});
  PageSocket seated(room.port());
  const std::string id = seated.start("new seat=PC07");
  ASSERT_FALSE(id.empty());
  PageSocket unseated(room.port());
  const std::string other = unseated.start("new seat=<script>");
  ASSERT_FALSE(other.empty()) << "a seat that is no seat is left out, not refused";
  // Takes a new snapshot on each call, because attaching a page changes the seat of a lesson that
  // is already running.
  const auto snapshot = [&](const std::string& lesson) { return room.registry().find(lesson)->snapshot(); };
  EXPECT_EQ(snapshot(id).seat, "PC07");
  EXPECT_EQ(snapshot(id).address, "127.0.0.1");
  EXPECT_EQ(snapshot(other).seat, "");
  EXPECT_EQ(snapshot(other).address, "127.0.0.1");
  EXPECT_NE(get(room.port(), "/teacher/lessons", bearer(room.token())).body.find(R"("seat":"PC07","address":"127.0.0.1")"),
            std::string::npos);

  // A reload names the seat again; a page elsewhere without one is where the lesson is now.
  PageSocket reloaded(room.port());
  EXPECT_EQ(reloaded.start("attach " + id + " seat=PC07"), id);
  EXPECT_EQ(snapshot(id).seat, "PC07");
  PageSocket elsewhere(room.port());
  EXPECT_EQ(elsewhere.start("attach " + id), id);
  // The seat belongs to the page that attached last: without one named, the earlier PC07 is
  // cleared and not kept.
  EXPECT_EQ(snapshot(id).seat, "");
}

}  // namespace
