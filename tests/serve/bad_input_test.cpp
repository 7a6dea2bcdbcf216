// Bad input and limits over real loopback sockets: each gets a clear refusal,
// and a lesson already running on the server goes on untouched.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <fstream>
#include <functional>

#include "drive_files.h"
#include "socket_client.h"

namespace {

using serve_test::get;
using serve_test::PageSocket;
using serve_test::rawExchange;
using serve_test::TestClassroom;

// Small limits, so that a few sockets reach them. The bystander's lesson counts as one of the
// three, so two more pages fill the server.
constexpr std::size_t maxLessons = 3;
constexpr std::size_t maxConnections = 12;

// Cuts a raw reply to its status line. An empty reply gets words of its own, so that a dropped
// connection reads clearly in a failed comparison.
std::string statusOf(const std::string& reply) {
  if (reply.empty()) return "closed without a reply";
  return reply.substr(0, reply.find("\r\n"));
}

// The head may carry header lines of its own after the request line, as the X-Filler case does.
// Connection: close asks the server to end the connection after its answer, which gives a raw
// exchange a definite end.
std::string request(const std::string& head, unsigned short port) {
  return head + "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
}

// Without a text message the close code is returned in words, so a socket that was closed shows up
// in the comparison instead of stopping the test.
std::string refusalOf(PageSocket& socket) {
  const auto text = socket.nextText();
  return text ? *text : "no answer (closed " + std::to_string(socket.closeCode()) + ")";
}

// One row of the table: send plays the whole exchange against a fresh server and puts the outcome
// into words, and the test compares those words with refusal. The name becomes part of the test's
// name, so it has to be unique and made of letters and digits.
struct BadInput {
  const char* name;
  // What the server does with it, in words the test compares.
  std::function<std::string(TestClassroom&)> send;
  std::string refusal;
};

// The rows are built when the tests are registered, before any server exists. Only the lambdas
// touch a server, and they run inside the test body with the classroom passed to them.
std::vector<BadInput> badInputs() {
  return {
      {"binaryMessage",
       [](TestClassroom& room) {
         PageSocket page(room.port());
         page.start();
         // A refused message must not cost the page its connection, so the answer also records
         // whether the socket is still open.
         page.sendBinary(std::string("\x01\x02\x03", 3));
         return refusalOf(page) + (page.open() ? ", still open" : ", closed");
       },
       R"({"refused":"not a keystroke"}, still open)"},
      {"textThatIsNoKey",
       [](TestClassroom& room) {
         PageSocket page(room.port());
         page.start();
         page.sendText("Shift");
         std::string answers = refusalOf(page);
         // Sent only after the first refusal has been read, so the two answers match the two
         // messages in order. The refusal is the same fixed text and repeats nothing of what was
         // sent.
         page.sendText("<script>alert(1)</script>");
         return answers + " " + refusalOf(page);
       },
       R"({"refused":"not a keystroke"} {"refused":"not a keystroke"})"},
      {"oversizedFrame",
       [](TestClassroom& room) {
         PageSocket page(room.port());
         page.start();
         page.sendText(std::string(1000, 'A'));
         // Reads on until the socket gives no more messages, since the close code is known only
         // once the close has arrived. 1009 is WebSocket's code for a message that is too big.
         while (page.next()) {
         }
         PageSocket huge(room.port());
         huge.start();
         // For a whole mebibyte only the closing is compared, not its code: a server that closes
         // with input still unread may reset the connection, and the close message can be lost
         // with it.
         huge.sendText(std::string(1 << 20, 'A'));
         while (huge.next()) {
         }
         return "closed " + std::to_string(page.closeCode()) + (huge.open() ? ", huge one open" : ", huge one closed");
       },
       "closed 1009, huge one closed"},
      {"keyFlood",
       [](TestClassroom& room) {
         PageSocket page(room.port());
         page.start();
         if (!page.waitShown("CAPS LOCK ON")) return std::string("no notice");
         // The first Q answers the notice, which takes any key. The title screen that follows
         // waits for S, so the other Qs cannot move the lesson past it.
         for (int i = 0; i < 3000; ++i) page.sendText("Q");
         // Far more than the lesson can take: the rest was dropped, and the lesson still reads keys.
         if (!page.waitShown("PRESS S TO START", std::chrono::seconds(10))) return std::string("no title");
         // While the flood is read, a key typed meets a full queue and is lost, as on the PC; then keys count again.
         for (int tries = 0; tries < 20; ++tries) {
           // One S may be dropped while the queue is full, so it is sent up to 20 times with half
           // a second between, about ten seconds in all, before the lesson counts as stuck.
           page.sendText("S");
           if (page.waitShown("LOGIN NAME", std::chrono::milliseconds(500))) return std::string("lesson goes on");
         }
         return std::string("lesson stuck");
       },
       "lesson goes on"},
      {"unknownLessonId",
       [](TestClassroom& room) {
         PageSocket page(room.port());
         // Attaching takes the place of start here, so this is the first message on the socket.
         // After the refusal the server closes it with 1000, the normal code, as there is no
         // lesson to go on with.
         page.sendText("attach " + std::string(32, '0'));
         std::string answer = refusalOf(page);
         while (page.next()) {
         }
         return answer + ", closed " + std::to_string(page.closeCode());
       },
       R"({"refused":"unknown lesson"}, closed 1000)"},
      {"refusalsThePageNeverReads",
       [](TestClassroom& room) {
         PageSocket page(room.port(), "", "/lesson", {}, "", 2048);
         page.start();
         // Each is refused with a message the page never takes: what piles up unread is bounded.
         for (int i = 0; i < 20000; ++i) page.sendText("Shift");
         // Nothing is read meanwhile: the server may take its time over what came.
         return std::string(page.closedUnreadWithin(std::chrono::seconds(20)) ? "closed" : "still open");
       },
       "closed"},
      {"keysBeforeAnyLesson",
       [](TestClassroom& room) {
         PageSocket page(room.port());
         // Enter is a valid key, so the refusal can only come from the missing lesson: start was
         // not called on this socket.
         page.sendText("Enter");
         return refusalOf(page);
       },
       R"({"refused":"no lesson"})"},
      {"tooManyLessons",
       [](TestClassroom& room) {
         // Holds the pages open until the function returns, so that their lessons keep counting
         // while the last page asks for one.
         std::vector<std::unique_ptr<PageSocket>> pages;
         // Starts at 1 because the bystander already has a lesson: with a limit of 3 this opens
         // two more, and the next request must be refused.
         for (std::size_t i = 1; i < maxLessons; ++i) {
           pages.push_back(std::make_unique<PageSocket>(room.port()));
           if (pages.back()->start().empty()) return std::string("refused too early");
         }
         PageSocket last(room.port());
         // Sends the request itself instead of calling start, whose empty result would hide the
         // wording of the refusal.
         last.sendText("new");
         return refusalOf(last);
       },
       R"({"refused":"full"})"},
      {"wrongOrigin", [](TestClassroom& room) { return std::to_string(PageSocket::tryOpen(room.port(), "http://evil.example")); },
       "403"},
      {"originOfAnotherPort",
       [](TestClassroom& room) { return std::to_string(PageSocket::tryOpen(room.port(), "http://127.0.0.1:1")); }, "403"},
      {"noOrigin", [](TestClassroom& room) { return std::to_string(PageSocket::tryOpen(room.port(), "")); }, "403"},
      {"socketOnAnotherPath",
       [](TestClassroom& room) {
         // The origin is the server's own, so the path is the only thing wrong, and the answer has
         // to be 404 where the origin cases get 403.
         return std::to_string(PageSocket::tryOpen(room.port(), "http://127.0.0.1:" + std::to_string(room.port()), "/teacher"));
       },
       "404"},
      {"oversizedRequestHeader",
       [](TestClassroom& room) {
         // The filler is a header line of 20000 characters in an otherwise proper request, so only
         // its size can be refused.
         return statusOf(rawExchange(room.port(), request("GET / HTTP/1.1\r\nX-Filler: " + std::string(20000, 'x'), room.port())));
       },
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"oversizedBody",
       [](TestClassroom& room) {
         // Declares the same 100000 bytes that it sends, so the request is well formed and only
         // too large.
         return statusOf(rawExchange(room.port(), "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" +
                                                      std::string(100000, 'x')));
       },
       "HTTP/1.1 413 Payload Too Large"},
      {"malformedRequest", [](TestClassroom& room) { return statusOf(rawExchange(room.port(), "GARBAGE\r\n\r\n")); },
       "HTTP/1.1 400 Bad Request"},
      {"otherMethod",
       [](TestClassroom& room) { return statusOf(rawExchange(room.port(), request("DELETE / HTTP/1.1", room.port()))); },
       "HTTP/1.1 405 Method Not Allowed"},
      {"pathsOutsideTheAssets",
       [](TestClassroom& room) {
         // Nine paths give nine statuses in the same order, each followed by a space.
         // /teacher/../page.js has to give 401: if the dots were resolved first, it would name a
         // real asset and be served.
         std::string statuses;
         for (const char* path : {"/../../etc/passwd", "/%2e%2e/etc/passwd", "/page/page.js", "/index.html", "//page.js",
                                  "/page.js/", "/teacher/../page.js", "/etc/passwd", "/PAGE.JS"})
           statuses += std::to_string(get(room.port(), path).status) + " ";
         return statuses;
       },
       // Under /teacher/ nothing is found without the token.
       "404 404 404 404 404 404 401 404 404 "},
      {"tooManyConnections",
       [](TestClassroom& room) {
         boost::asio::io_context io;
         std::vector<boost::asio::ip::tcp::socket> held;
         // Opens 20 connections that send nothing, against a limit of 12 that the bystander's
         // connection also counts towards. The bystander is older than all of them, but it has a
         // lesson and must not be the one to go.
         for (std::size_t i = 0; i < maxConnections + 8; ++i) {
           held.emplace_back(io);
           held.back().connect({boost::asio::ip::make_address("127.0.0.1"), room.port()});
         }
         // The server's own connections are at their limit: those that have waited longest make room.
         return std::string(serve_test::closedByServer(held.front()) ? "the oldest closed" : "the oldest open") +
                (serve_test::closedByServer(held.back(), std::chrono::milliseconds(100)) ? ", the newest closed"
                                                                                        : ", the newest kept");
       },
       "the oldest closed, the newest kept"},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadInput. Without it a failure would show the struct's raw bytes.
void PrintTo(const BadInput& input, std::ostream* out) { *out << input.name; }

class BadInputs : public testing::TestWithParam<BadInput> {};

// Each row gets its own server, and the bystander starts first so that its lesson is running
// before the bad input comes. It is checked twice afterwards: the registry still holds the lesson,
// and a key still moves it from the notice to the title.
TEST_P(BadInputs, getAClearRefusalAndLeaveOtherLessonsAlone) {
  TestClassroom room({.maxLessons = maxLessons, .connections = maxConnections});
  PageSocket bystander(room.port());
  const std::string id = bystander.start();
  ASSERT_FALSE(id.empty());
  // Waits until the notice is up, so that the lesson is known to be waiting for a key before the
  // bad input is sent.
  ASSERT_TRUE(bystander.waitShown("CAPS LOCK ON"));

  EXPECT_EQ(GetParam().send(room), GetParam().refusal);

  ASSERT_NE(room.registry().find(id), nullptr);
  bystander.sendText("X");
  EXPECT_TRUE(bystander.waitShown("PRESS S TO START")) << "the other lesson still takes its keys";
}

// The row's name takes the place of the default index in the test's name, so a single case can be
// run with a filter.
INSTANTIATE_TEST_SUITE_P(Requests, BadInputs, testing::ValuesIn(badInputs()),
                         [](const testing::TestParamInfo<BadInput>& param) { return std::string(param.param.name); });

// Tries the list of lessons with near misses of the right header and then with the right one. A
// student's lesson is running, so the accepted reply has something to show, and its id is among
// the values that must not work as a token.
TEST(TeacherRoutes, needTheTokenAndNothingElseWillDo) {
  TestClassroom room({});
  PageSocket student(room.port());
  const std::string lessonId = student.start();
  ASSERT_TRUE(student.waitShown("CAPS LOCK ON"));
  const struct {
    const char* what;
    std::map<std::string, std::string> headers;
    int status;
  } cases[] = {
      {"no token", {}, 401},
      {"a wrong token", {{"Authorization", "Bearer " + std::string(64, 'a')}}, 401},
      {"the token cut short", {{"Authorization", "Bearer " + room.token().substr(1)}}, 401},
      {"the token without its scheme", {{"Authorization", room.token()}}, 401},
      {"a student's lesson id", {{"Authorization", "Bearer " + lessonId}}, 401},
      {"the token in the query", {}, 401},
      {"the token", {{"Authorization", "Bearer " + room.token()}}, 200},
  };
  for (const auto& c : cases) {
    // This row sends no header. It is picked out by its text, so changing the words in the table
    // without changing them here would turn it into a second case without a token.
    const std::string target =
        std::string(c.what) == "the token in the query" ? "/teacher/lessons?token=" + room.token() : "/teacher/lessons";
    auto reply = get(room.port(), target, c.headers);
    EXPECT_EQ(reply.status, c.status) << c.what;
    // A refusal has to be empty, so that it gives away nothing about the lessons, and it names the
    // scheme the client should use.
    if (reply.status == 401) {
      EXPECT_EQ(reply.body, "") << c.what;
      EXPECT_EQ(reply.headers["WWW-Authenticate"], "Bearer") << c.what;
    } else {
      EXPECT_EQ(reply.headers["Content-Type"], "application/json");
      EXPECT_NE(reply.body.find("\"id\":\"" + lessonId + "\""), std::string::npos) << reply.body;
      // A row of the picture is sent at its full width: 33 characters of text and 7 spaces make 40
      // columns.
      EXPECT_NE(reply.body.find("\"CAPS LOCK ON, THEN PRESS ANY KEY.       \""), std::string::npos) << reply.body;
    }
  }
  // The token guards what lies under /teacher/ with its closing slash. The page at /teacher is
  // outside that and is served without one.
  EXPECT_EQ(get(room.port(), "/teacher").status, 200) << "the page itself carries no secret";
}

// For each path, checks the exact type and a piece of text that belongs to that file, so two
// assets swapped by mistake would fail. A marker such as the one for wire.js has to follow when
// the constant in that file changes.
TEST(StudentPages, areTheBuiltInFilesWithTheirTypes) {
  TestClassroom room({});
  const struct {
    const char* path;
    const char* type;
    const char* holds;
  } cases[] = {
      {"/", "text/html; charset=utf-8", "id=\"screen-text\""},
      {"/page.js", "text/javascript; charset=utf-8", "WebSocket"},
      {"/screen.js", "text/javascript; charset=utf-8", "export class Screen"},
      {"/keys.js", "text/javascript; charset=utf-8", "F10"},
      {"/lesson_screens.js", "text/javascript; charset=utf-8", "export function lessonScreen"},
      {"/touch_keys.js", "text/javascript; charset=utf-8", "export class TouchKeys"},
      {"/code_page.js", "text/javascript; charset=utf-8", "\"#0000aa\""},
      {"/wire.js", "text/javascript; charset=utf-8", "export const kindWallScreens = 3;"},
      {"/page.css", "text/css; charset=utf-8", "#screen"},
  };
  for (const auto& c : cases) {
    auto reply = get(room.port(), c.path);
    EXPECT_EQ(reply.status, 200) << c.path;
    EXPECT_EQ(reply.headers["Content-Type"], c.type) << c.path;
    EXPECT_NE(reply.body.find(c.holds), std::string::npos) << c.path;
    // Tells browsers to keep to the declared type and not guess one from the content, which makes
    // the types above matter.
    EXPECT_EQ(reply.headers["X-Content-Type-Options"], "nosniff") << c.path;
  }
  EXPECT_NE(get(room.port(), "/").headers["Content-Security-Policy"].find("default-src 'self'"), std::string::npos);
}

// HEAD says what GET would (its type and its length) and sends no body; the connection goes on to its next request.
TEST(StudentPages, answerHeadAsGetWithoutTheBody) {
  TestClassroom room({});
  for (const char* path : {"/", "/page.js", "/page.css", "/nowhere"}) {
    // The plain GET supplies the length and type to expect, so the test needs no sizes written
    // down. /nowhere makes sure that a 404 follows the same rule.
    const auto whole = get(room.port(), path);
    const std::string host = "Host: 127.0.0.1:" + std::to_string(room.port()) + "\r\n";
    // Both requests go out at once on one connection. The first has no Connection: close, so the
    // server must go on to the second, whose close then ends the exchange.
    const std::string reply = rawExchange(room.port(), std::string("HEAD ") + path + " HTTP/1.1\r\n" + host + "\r\n" +
                                                           "GET /nowhere HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n");
    const auto headEnd = reply.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << path;
    // Keeps the line end of the last header, so that a header can be matched up to its \r\n.
    // Without that, a length of 12 would also match 123.
    const std::string head = reply.substr(0, headEnd + 2);
    EXPECT_NE(head.find("Content-Length: " + std::to_string(whole.body.size()) + "\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Type: " + whole.headers.at("Content-Type")), std::string::npos) << head;
    // Straight after the head comes the answer to the next request, not a body.
    EXPECT_TRUE(reply.substr(headEnd + 4).starts_with("HTTP/1.1 404")) << path;
  }
}

}  // namespace

namespace {

TEST(LessonFaults, aFailedWriteEndsThatLessonOnlyWithItsReportOnItsPage) {
  TestClassroom room({});
  PageSocket other(room.port());
  ASSERT_FALSE(other.start().empty());
  PageSocket failing(room.port());
  ASSERT_FALSE(failing.start().empty());
  ASSERT_TRUE(failing.waitShown("CAPS LOCK ON"));
  // The scores folder goes away under the running lessons.
  std::filesystem::remove_all(room.drive() / "USER_PRG");
  // F10 already stops the lesson at the notice, and the Enter after it leads on to the write,
  // which now has no folder to go to.
  failing.sendText("F10");
  ASSERT_TRUE(failing.waitShown("PRESS <ENTER> PLEASE."));
  failing.sendText("Enter");
  const auto ending = failing.nextText(std::chrono::seconds(10));
  ASSERT_TRUE(ending.has_value());
  // Compares only up to the opening quote of the explanation, so its wording may change without
  // failing here.
  EXPECT_TRUE(ending->starts_with(R"({"ended":"failed","report":"Error 76  at pgm-ctr: 0 ","explanation":")")) << *ending;
  EXPECT_TRUE(failing.waitShown("Error 76")) << "the report is on the lesson's screen too";

  ASSERT_TRUE(other.waitShown("CAPS LOCK ON"));
  other.sendText("X");
  EXPECT_TRUE(other.waitShown("PRESS S TO START")) << "the other lesson goes on";
  // The failed lesson has to leave the registry, where it would count against the limit, while the
  // other one stays.
  EXPECT_EQ(room.registry().running(), 1u);
}

// A classmate's link at the student's name is left alone, as in the terminal: the file takes the next name.
TEST(LessonFaults, aLinkPlantedAtTheStudentsNameIsLeftAloneAndTheNextNameTaken) {
  TestClassroom room({});
  const auto scores = room.drive() / "USER_PRG" / "SCORES";
  std::filesystem::create_directories(scores);
  std::ofstream(room.drive() / "victim") << "a classmate's trap";
  // The target is relative to the link's own folder: two levels up from USER_PRG/SCORES is the
  // drive, where victim lies. The name is the section's last letter followed by the login name, as
  // the lesson would choose it.
  std::filesystem::create_symlink("../../victim", scores / "APLANTD.GN1");
  PageSocket page(room.port());
  ASSERT_FALSE(page.start().empty());
  ASSERT_TRUE(page.registerAndPlay("PLANTD", "OPA"));
  ASSERT_TRUE(page.stopsOnF10());
  page.sendText("Enter");
  ASSERT_TRUE(page.waitShown("TEACHER'S MENU")) << "no failure";
  // Checks both halves: the link still points where it did, and the file behind it keeps its text.
  EXPECT_EQ(std::filesystem::read_symlink(scores / "APLANTD.GN1"), "../../victim");
  EXPECT_EQ(velmora_test::fileBytes(room.drive() / "victim"), "a classmate's trap");
  // The file's first line carries its own path, so the name that was taken has to appear inside
  // the file as well as in the folder.
  EXPECT_TRUE(velmora_test::fileBytes(scores / "APLAN~1.GN1").starts_with("M:\\USER_PRG\\SCORES\\APLAN~1.GN1 "));
}

TEST(LessonFaults, aCharacterWithoutALetterBeepsOnItsPage) {
  TestClassroom room({});
  PageSocket page(room.port());
  ASSERT_FALSE(page.start().empty());
  ASSERT_TRUE(page.waitShown("CAPS LOCK ON"));
  page.sendText("\xe2\x82\xac");  // €
  std::optional<PageSocket::Message> message;
  // Passes over the screen messages until the beep comes. If the messages end first, message is
  // left empty, and the check below reports that there was no beep.
  while ((message = page.next()) && message->bytes != console::web::beepMessage()) {
  }
  ASSERT_TRUE(message.has_value()) << "no beep";
  EXPECT_FALSE(message->text);
  page.sendText("X");
  EXPECT_TRUE(page.waitShown("PRESS S TO START")) << "the € was no key for the notice";
}

}  // namespace

namespace {

TEST(LessonRegistry, listsEachLessonWithWhatItShowsAndWhenItChanged) {
  TestClassroom room({});
  PageSocket page(room.port());
  const std::string id = page.start();
  ASSERT_TRUE(page.waitShown("CAPS LOCK ON"));
  // Gives an empty snapshot unless exactly one lesson is listed, so a missing or extra lesson
  // fails the comparison of ids instead of reading past the list.
  const auto listed = [&] {
    const auto lessons = room.registry().list();
    return lessons.size() == 1 ? lessons.front() : serve::LessonSnapshot{};
  };
  const serve::LessonSnapshot before = listed();
  EXPECT_EQ(before.id, id);
  EXPECT_EQ(before.picture.rowText(10), "CAPS LOCK ON, THEN PRESS ANY KEY.       ");
  EXPECT_EQ(listed().version, before.version) << "nothing changed";

  // X answers the notice, S starts from the title, and K, A, V and Enter give the login name,
  // which leaves the lesson asking for the class section.
  for (const char* key : {"X", "S", "K", "A", "V", "Enter"}) page.sendText(key);
  ASSERT_TRUE(page.waitShown("CLASS SECTION"));
  const auto named = [&] { return listed().loginName == "KAV"; };
  // The page can show the next question before the registry has the name, so this looks again up
  // to 100 times, 10 milliseconds apart, for about one second.
  for (int tries = 0; tries < 100 && !named(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const serve::LessonSnapshot after = listed();
  EXPECT_EQ(after.loginName, "KAV");
  EXPECT_GT(after.version, before.version);

  // F10 from outside stops the lesson as the key at its keyboard would: once its line input has its Enter.
  const auto lesson = room.registry().find(id);
  ASSERT_TRUE(lesson);
  lesson->console().deliverKey(console::f10Key);
  lesson->console().deliverKey(console::enterKey);
  EXPECT_TRUE(page.waitShown("STOPPED AT QUESTION"));
  // An id that no lesson has gives an empty result, not an error.
  EXPECT_FALSE(room.registry().find(std::string(32, 'f')));
}

}  // namespace

namespace {

// Connections spread over the server's threads, one each before any takes two:
// the lessons play on whichever thread, a page back on another thread than its
// lesson's still gets its screen and keys through, and the limits count across all.
TEST(ServerThreads, spreadPagesPlayAndTheLimitsCountAcrossThem) {
  TestClassroom room({.maxLessons = 4, .connections = 5, .newLessonsPerAddress = 2, .threads = 3, .connectionsPerThread = 1});
  const auto page = [&](const std::string& from) { 
    // The empty map is spelled out because make_unique forwards its arguments and cannot deduce a
    // type from bare braces. The last argument is the address the page connects from; the whole
    // 127 range is loopback, so one machine can stand for several.
    return std::make_unique<PageSocket>(room.port(), "", "/lesson", std::map<std::string, std::string>{}, from);
  };
  auto first = page("127.0.0.7");
  auto second = page("127.0.0.7");
  const std::string firstId = first->start();
  ASSERT_FALSE(firstId.empty());
  ASSERT_FALSE(second->start().empty());
  // This page is a temporary and goes at the end of the statement, so it does not hold one of the
  // five connections afterwards.
  EXPECT_EQ(page("127.0.0.7")->start(), "") << "one address's third new lesson, on yet another thread";
  auto third = page("127.0.0.8");
  ASSERT_FALSE(third->start().empty());
  // The first one's student registers, so that its lesson waits for its page when it goes.
  ASSERT_TRUE(first->registerAndPlay("ANNA", "OPA"));
  for (auto* playing : {second.get(), third.get()}) {
    ASSERT_TRUE(playing->waitShown("CAPS LOCK ON"));
    playing->sendText("X");
    EXPECT_TRUE(playing->waitShown("PRESS S TO START"));
  }

  // Three pages at work and idle connections beyond the cap of five: the oldest idle one makes room.
  boost::asio::io_context io;
  std::vector<boost::asio::ip::tcp::socket> idle;
  // Three pages and three idle sockets make six connections against a limit of five, so just one
  // has to go.
  for (int i = 0; i < 3; ++i) idle.push_back(serve_test::connectFrom(io, room.port(), "127.0.0.9"));
  EXPECT_TRUE(serve_test::closedByServer(idle.front())) << "the cap holds across the threads";
  EXPECT_FALSE(serve_test::closedByServer(idle.back(), std::chrono::milliseconds(100)));
  // Frees the connections held by the idle sockets, so that the returning page does not meet the
  // limit.
  idle.clear();

  // The first page comes back: it lands where there is room, wherever its lesson is.
  first.reset();
  auto back = page("127.0.0.7");
  // The address has already used up its two new lessons, but coming back to one is not a new
  // lesson and has to be let in. The same id in the answer shows that it is the old one.
  ASSERT_EQ(back->start("attach " + firstId), firstId);
  EXPECT_TRUE(back->waitShown("Q=UP")) << "its item again";
}

}  // namespace
