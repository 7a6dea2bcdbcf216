// The server on a hostile network or at its limits, over real loopback
// sockets, each attack bounded in count and time. Whatever a row does, a
// lesson already playing still takes its keys and the teacher is answered; a
// row that stops the server finds that lesson's work kept instead.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <thread>

#include "drive_files.h"
#include "serve/lessons/file_tickets.h"
#include "server_process.h"
#include "socket_client.h"

namespace {

using namespace std::chrono_literals;
using serve_test::closedByServer;
using serve_test::connectFrom;
using serve_test::PageSocket;
using serve_test::rawExchange;
using serve_test::ServerProcess;
using serve_test::TestClassroom;
using tcp = boost::asio::ip::tcp;
using Headers = std::map<std::string, std::string>;
namespace fs = std::filesystem;

// The longest that a check waits for something to come about. Waits that poll end as soon as it
// does, so a generous bound costs time only in a run that fails.
constexpr auto stateWithin = 10s;

// The server a row attacks: in this process, or the real program.
struct Room {
  // Just one of the two is set, by the test before the first call of port(): the accessors look at
  // inProcess and otherwise dereference program. Rows that ask the registry or waitingFrom() need
  // the first, rows that send a signal or read the output need the second.
  std::unique_ptr<TestClassroom> inProcess;
  std::unique_ptr<ServerProcess> program;

  unsigned short port() const { return inProcess ? inProcess->port() : program->port(); }
  const std::string& token() const { return inProcess ? inProcess->token() : program->token(); }
  fs::path scores() const { return (inProcess ? inProcess->drive() : program->drive()) / "USER_PRG" / "SCORES"; }
};

// Waits, a bounded while, for a state; true when it came.
bool becomes(const std::function<bool()>& state, std::chrono::milliseconds within = stateWithin) {
  // The state is tested before the clock, so it is evaluated at least once and a state already
  // reached costs no sleep. It is called again about every 10 ms, so it must bear repeating, and a
  // state that lasts less than that may be missed.
  const auto giveUpAt = std::chrono::steady_clock::now() + within;
  while (!state()) {
    if (std::chrono::steady_clock::now() > giveUpAt) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// Counts the direct entries, folders among them. The iterator throws when the folder does not
// exist, so 0 means an empty folder and not a missing one.
std::size_t filesIn(const fs::path& folder) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++count;
  return count;
}

void writeAll(tcp::socket& socket, const std::string& bytes) {
  // The server may close the connection while a row is still writing, which is often what the row
  // is after. The error code keeps write() from throwing then; what became of the connection is
  // found by looking at the socket afterwards.
  boost::system::error_code ignored;
  boost::asio::write(socket, boost::asio::buffer(bytes), ignored);
}

// What has become of a connection the server was sent a request on: "answered", "closed" or "waiting".
std::string fateOf(tcp::socket& socket) {
  // A timeout of 0 makes this a look and not a wait. A poll that fails also counts as "waiting".
  pollfd watched{socket.native_handle(), POLLIN, 0};
  if (::poll(&watched, 1, 0) <= 0) return "waiting";
  char byte;
  // MSG_PEEK leaves the byte in place, so the same socket can be asked again and give the same
  // answer. An answer followed by a close is "answered", because its bytes come before the end of
  // the stream; both an orderly end (0) and a reset (-1) are "closed".
  return ::recv(socket.native_handle(), &byte, 1, MSG_DONTWAIT | MSG_PEEK) > 0 ? "answered" : "closed";
}

// A request that asks for the connection to close after its answer, unless its headers say otherwise.
std::string request(const std::string& target, const std::string& host, Headers headers = {}) {
  // emplace() leaves an existing key alone, which is how the "Connection: Upgrade" of
  // upgradeStatus() survives. The map is a copy, so the caller's headers stay as they were.
  headers.emplace("Connection", "close");
  std::string text = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  return text + "\r\n";
}

// In "HTTP/1.1 421 ..." the version and its space take 9 characters, so the 3 from index 9 are
// "421". A reply too short to hold a status, such as the empty one of a connection closed
// unanswered, gives "none" where substr() could throw.
std::string statusOf(const std::string& reply) { return reply.size() >= 12 ? reply.substr(9, 3) : "none"; }

// Writes the WebSocket handshake by hand, so that Host and Origin can disagree with each other and
// with the server. 101 means the upgrade was accepted.
std::string upgradeStatus(unsigned short port, const std::string& host, const std::string& origin) {
  return statusOf(rawExchange(port, request("/lesson", host,
                                            {{"Connection", "Upgrade"},
                                             {"Upgrade", "websocket"},
                                             {"Sec-WebSocket-Version", "13"},
                                             {"Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ=="},
                                             {"Origin", origin}})));
}

// Idle connections, `perAddress` from each of `addresses` loopback addresses from 127.0.0.2 on (or from 127.0.0.1).
std::vector<tcp::socket> idleConnections(boost::asio::io_context& io, unsigned short port, int addresses, int perAddress) {
  std::vector<tcp::socket> held;
  // The addresses take turns, so the vector is in order of opening and its oldest part is spread
  // over all of them. With 40 addresses of 5 each, the first 137 are three full rounds (120) and
  // 17 of the fourth. oldestClosedNewestKept() relies on this order.
  for (int i = 0; i < perAddress; ++i) {
    for (int a = 0; a < addresses; ++a)
      held.push_back(connectFrom(io, port, addresses == 1 ? "" : "127.0.0." + std::to_string(2 + a)));
  }
  return held;
}

// "N closed, M kept" of the first `oldest` and the rest of `held`.
std::string oldestClosedNewestKept(std::vector<tcp::socket>& held, std::size_t oldest) {
  std::size_t closed = 0, kept = 0;
  for (std::size_t i = 0; i < held.size(); ++i) {
    // The oldest are given time to be closed, the newest are looked at without waiting. Because
    // the oldest come first in the loop, the server has had that time before the first of the
    // newest is judged.
    if (i < oldest) closed += closedByServer(held[i]) ? 1 : 0;
    else kept += closedByServer(held[i], 0ms) ? 0 : 1;
  }
  return std::to_string(closed) + " oldest closed, " + std::to_string(kept) + " newest kept";
}

// The most open files a server of this test may be given, up to `wanted`: the hard limit, unless a
// process may raise it (as root with its rights may) and the prlimit wrapper then does.
std::string openFilesUpTo(rlim_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return "1024";
  if (limit.rlim_max < wanted) {
    const rlimit raised{limit.rlim_cur, wanted};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit.rlim_max = wanted;
  }
  return std::to_string(std::min(wanted, limit.rlim_max));
}

// This test's own sockets: thousands of them.
void raiseOwnLimitOfOpenFiles() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Connections that ask for a page's script again and again and never read a byte of the answers,
// with a receive buffer of 2 KB: `perAddress` from each of `addresses` addresses from 127.0.0.2 on.
// Enough is asked to fill the server's send buffer and the client's receive buffer: each answer
// that follows is stuck on its way.
std::vector<tcp::socket> slowReaders(boost::asio::io_context& io, unsigned short port, int addresses, int perAddress) {
  std::string asked;
  for (int i = 0; i < 24; ++i) asked += "GET /page.js HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  std::vector<tcp::socket> held;
  for (int i = 0; i < perAddress; ++i) {
    for (int a = 0; a < addresses; ++a) {
      tcp::socket socket = connectFrom(io, port, "127.0.0." + std::to_string(2 + a), 2048);
      writeAll(socket, asked);
      held.push_back(std::move(socket));
    }
  }
  return held;
}

// The teacher's list, the student page and a new page's lesson, asked while a flood holds.
std::string probes(Room& room) {
  const auto teacher = serve_test::get(room.port(), "/teacher/lessons", {{"Authorization", "Bearer " + room.token()}});
  const auto page = serve_test::get(room.port(), "/");
  PageSocket lesson(room.port(), "", "/lesson", {}, "127.0.0.200");
  return std::string(teacher.status == 200 ? "the teacher answered" : "the teacher not answered") +
         (page.status == 200 ? ", the page answered" : ", the page not answered") +
         (lesson.start().empty() ? ", no new lesson" : ", a new lesson opens");
}

// A connection that never reads has the start of an answer waiting in it, also once the server has
// closed (or reset) it: its state tells.
bool closedUnread(tcp::socket& socket) { return serve_test::closedUnread(socket.native_handle()); }

std::size_t closedOf(std::vector<tcp::socket>& held) {
  return static_cast<std::size_t>(std::count_if(held.begin(), held.end(), closedUnread));
}

// One row of the table. What run returns must equal outcome to the letter, so a row that cannot go
// on returns a short text of its own, and the failed comparison shows how far it came.
struct Attack {
  const char* name;
  // Used only when program is empty; the real program takes its limits from its options instead.
  TestClassroom::Settings settings;
  // Non-empty: the real program with these options, and the command it runs under.
  std::vector<std::string> program;
  // Used only together with program.
  std::vector<std::string> wrapper;
  std::function<std::string(Room&, PageSocket& bystander)> run;
  std::string outcome;
  // The server is stopped by the attack: the bystander's work is kept instead.
  bool stopsTheServer = false;
};

std::vector<Attack> attacks() {
  return {
      {"idleConnectionsFromOneAddress",
       {.connections = 64, .waitingPerAddress = 16, .request = 60s},
       {},
       {},
       [](Room& room, PageSocket&) {
         boost::asio::io_context io;
         auto held = idleConnections(io, room.port(), 1, 150);
         const std::string fate = oldestClosedNewestKept(held, 134);
         PageSocket late(room.port());
         return fate + (late.start().empty() ? ", no new lesson" : ", a new lesson opens");
       },
       "134 oldest closed, 16 newest kept, a new lesson opens"},
      {"idleConnectionsFromManyAddresses",
       {.connections = 64, .waitingPerAddress = 16, .request = 60s},
       {},
       {},
       [](Room& room, PageSocket&) {
         boost::asio::io_context io;
         // 40 addresses, 5 each: more than the server's connections, each address within its own cap.
         auto held = idleConnections(io, room.port(), 40, 5);
         const std::string fate = oldestClosedNewestKept(held, 137);
         PageSocket late(room.port(), "", "/lesson", {}, "127.0.0.99");
         return fate + (late.start().empty() ? ", no new lesson" : ", a new lesson opens");
       },
       "137 oldest closed, 63 newest kept, a new lesson opens"},
      {"slowRequestHeads",
       {.request = 1s, .keepAlive = 1s},
       {},
       {},
       [](Room& room, PageSocket&) {
         boost::asio::io_context io;
         std::vector<tcp::socket> slow;
         for (int i = 0; i < 20; ++i) {
           slow.push_back(connectFrom(io, room.port()));
           writeAll(slow.back(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
         }
         // Half of them go on, a byte at a time, as if the head were always nearly there.
         const auto giveUpAt = std::chrono::steady_clock::now() + stateWithin;
         std::size_t closed = 0;
         while (closed < slow.size() && std::chrono::steady_clock::now() < giveUpAt) {
           closed = 0;
           for (std::size_t i = 0; i < slow.size(); ++i) {
             if (closedByServer(slow[i], 0ms)) ++closed;
             else if (i % 2 == 0) writeAll(slow[i], "x");
           }
           std::this_thread::sleep_for(100ms);
         }
         // And one kept alive after its request, then idle.
         tcp::socket idle = connectFrom(io, room.port());
         writeAll(idle, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
         boost::beast::flat_buffer buffer;
         boost::beast::http::response<boost::beast::http::string_body> reply;
         boost::system::error_code error;
         boost::beast::http::read(idle, buffer, reply, error);
         return std::to_string(closed) + " of 20 heads closed" +
                (closedByServer(idle, stateWithin) ? ", the idle one closed" : ", the idle one open");
       },
       "20 of 20 heads closed, the idle one closed"},
      {"socketsThatNeverSayHello",
       {.firstMessage = 1s},
       {},
       {},
       [](Room& room, PageSocket&) {
         std::vector<std::unique_ptr<PageSocket>> silent;
         for (int i = 0; i < 20; ++i) silent.push_back(std::make_unique<PageSocket>(room.port()));
         int closed = 0;
         for (auto& socket : silent) {
           while (socket->open() && socket->next(stateWithin)) {
           }
           closed += socket->open() ? 0 : 1;
         }
         return std::to_string(closed) + " of 20 closed";
       },
       "20 of 20 closed"},
      {"lessonsOpenedAndDropped",
       {.maxLessons = 8, .newLessonsPerAddress = 8},
       {},
       {},
       [](Room& room, PageSocket&) {
         std::string outcome;
         {
           std::vector<std::unique_ptr<PageSocket>> pages;
           for (int i = 0; i < 7; ++i) {
             pages.push_back(std::make_unique<PageSocket>(room.port()));
             if (pages.back()->start().empty()) return std::string("refused too early");
           }
           PageSocket more(room.port());
           outcome = more.start().empty() ? "full" : "not full";
         }
         // Dropped without a key: nobody's work is in them, so their places are free at once.
         const bool freed = becomes([&] { return room.inProcess->registry().running() == 1; }, 5s);
         PageSocket late(room.port());
         return outcome + (freed ? ", the places free at once" : ", the places still taken") +
                (late.start().empty() ? ", no new lesson" : ", a new lesson opens") + ", " +
                std::to_string(filesIn(room.scores())) + " files written";
       },
       "full, the places free at once, a new lesson opens, 0 files written"},
      {"lessonsKeyedAndDroppedFromSeveralAddresses",
       {.maxLessons = 11, .newLessonsPerAddress = 2},
       {},
       {},
       [](Room& room, PageSocket&) {
         std::string outcome;
         {
           // Five addresses, two lessons each, every one past the caps-lock notice by a key, none registered.
           std::vector<std::unique_ptr<PageSocket>> pages;
           for (int i = 0; i < 10; ++i) {
             pages.push_back(std::make_unique<PageSocket>(room.port(), "", "/lesson", Headers{},
                                                          "127.0.0." + std::to_string(2 + i % 5)));
             if (pages.back()->start().empty() || !pages.back()->waitShown("CAPS LOCK ON")) return std::string("refused too early");
             pages.back()->sendText("x");
             if (!pages.back()->waitShown("PRESS S TO START")) return std::string("no title");
           }
           PageSocket more(room.port(), "", "/lesson", Headers{}, "127.0.0.9");
           outcome = more.start().empty() ? "full" : "not full";
         }
         // Keys hold nobody's work: their places are free at once, not after the grace period.
         const bool freed = becomes([&] { return room.inProcess->registry().running() == 1; }, 5s);
         PageSocket late(room.port(), "", "/lesson", Headers{}, "127.0.0.2");
         return outcome + (freed ? ", the places free at once" : ", the places still taken") +
                (late.start().empty() ? ", no new lesson" : ", a new lesson opens") + ", " +
                std::to_string(filesIn(room.scores())) + " files written";
       },
       "full, the places free at once, a new lesson opens, 0 files written"},
      {"newLessonsHeldFromOneAddress",
       {.maxLessons = 8, .newLessonsPerAddress = 3},
       {},
       {},
       [](Room& room, PageSocket&) {
         std::vector<std::unique_ptr<PageSocket>> pages;
         for (int i = 0; i < 3; ++i) {
           pages.push_back(std::make_unique<PageSocket>(room.port()));
           if (pages.back()->start().empty()) return std::string("refused too early");
         }
         PageSocket fourth(room.port());
         fourth.sendText("new");
         std::string outcome = fourth.nextText().value_or("no answer");
         PageSocket elsewhere(room.port(), "", "/lesson", {}, "127.0.0.2");
         outcome += elsewhere.start().empty() ? ", none from elsewhere" : ", one from elsewhere";
         // Once a student of that address has registered, the address may open another.
         if (!pages.front()->registerAndPlay("ANNA", "OPA")) return outcome + ", no registration";
         PageSocket next(room.port());
         return outcome + (next.start().empty() ? ", none after a registration" : ", one after a registration");
       },
       R"({"refused":"too many new lessons"}, one from elsewhere, one after a registration)"},
      {"foreignHost",
       {.hostNames = {"classroom-pc.school.example"}, .firstMessage = 1s},
       {},
       {},
       [](Room& room, PageSocket&) {
         const unsigned short port = room.port();
         const std::string own = "127.0.0.1:" + std::to_string(port);
         const Headers token = {{"Authorization", "Bearer " + room.token()}};
         std::string refused = statusOf(rawExchange(port, request("/", "evil.example"))) + " " +
                               upgradeStatus(port, "evil.example", "http://evil.example") + " " +
                               upgradeStatus(port, "evil.example:" + std::to_string(port), "http://" + own) + " " +
                               statusOf(rawExchange(port, request("/teacher/lessons", "evil.example", token))) + " " +
                               statusOf(rawExchange(port, request("/", "")));
         std::string allowed = statusOf(rawExchange(port, request("/", "localhost:" + std::to_string(port)))) + " " +
                               statusOf(rawExchange(port, request("/", "CLASSROOM-PC.school.example."))) + " " +
                               upgradeStatus(port, "classroom-pc.school.example", "http://classroom-pc.school.example");
         return "refused " + refused + ", allowed " + allowed;
       },
       "refused 421 421 421 421 421, allowed 200 200 101"},
      {"forwardedForFromTrustedAndUntrustedPeers",
       {.maxLessons = 12, .newLessonsPerAddress = 2, .trustedProxies = {"127.0.0.2"}},
       {},
       {},
       [](Room& room, PageSocket&) {
         std::vector<std::unique_ptr<PageSocket>> pages;
         // How many of three lessons open from the peer `source` with these clients named.
         const auto opened = [&](const std::string& source, const std::vector<std::string>& clients) {
           int count = 0;
           for (const std::string& client : clients) {
             pages.push_back(std::make_unique<PageSocket>(room.port(), "", "/lesson", Headers{{"X-Forwarded-For", client}},
                                                          source));
             count += pages.back()->start().empty() ? 0 : 1;
           }
           return std::to_string(count);
         };
         std::string outcome = "trusted " + opened("127.0.0.2", {"10.0.0.5", "10.0.0.5", "10.0.0.5"}) + " of one client, ";
         outcome += opened("127.0.0.2", {"10.0.0.6"}) + " of another, ";
         // A client's own X-Forwarded-For comes first; the proxy adds the address it saw.
         outcome += opened("127.0.0.2", {"10.0.0.99, 10.0.0.5", "10.0.0.98,10.0.0.5"}) + " with forged first entries; ";
         outcome += "untrusted " + opened("127.0.0.3", {"10.0.0.7", "10.0.0.8", "10.0.0.9"}) + " as one; tiles name";
         // The teacher's tiles name the student's machine, not the proxy.
         std::set<std::string> addresses;
         for (const serve::LessonSnapshot& lesson : room.inProcess->registry().list()) addresses.insert(lesson.address);
         for (const std::string& address : addresses) outcome += " " + address;
         return outcome;
       },
       "trusted 2 of one client, 1 of another, 0 with forged first entries; untrusted 2 as one; tiles name 10.0.0.5 "
       "10.0.0.6 127.0.0.1 127.0.0.3"},
      {"parallelWrongTokens",
       {.wrongTokens = {.freeTries = 2, .firstWait = 30s, .longestWait = 30s, .waitingPerAddress = 4},
        .trustedProxies = {"127.0.0.1"}},
       {},
       {},
       [](Room& room, PageSocket&) {
         const unsigned short port = room.port();
         const auto guess = [&](const std::string& token) {
           return request("/teacher/lessons", "127.0.0.1",
                          {{"Authorization", "Bearer " + token}, {"X-Forwarded-For", "10.0.0.66"}});
         };
         const std::string wrong(64, 'b');
         std::string outcome;
         for (int i = 0; i < 2; ++i) outcome += statusOf(rawExchange(port, guess(wrong))) + " ";
         boost::asio::io_context io;
         tcp::socket braking = connectFrom(io, port);
         writeAll(braking, guess(wrong));
         if (!becomes([&] { return room.inProcess->waitingFrom("10.0.0.66") == 1; })) return outcome + "not braked";
         // However many connections it opens now, no token of it is compared: the right one is among them.
         std::vector<tcp::socket> parallel;
         for (int i = 0; i < 21; ++i) {
           parallel.push_back(connectFrom(io, port));
           writeAll(parallel.back(), guess(i == 10 ? room.token() : wrong));
         }
         // Three more wait beside the braking guess; the rest are closed.
         const auto fates = [&] {
           std::map<std::string, int> each;
           for (auto& socket : parallel) ++each[fateOf(socket)];
           return each;
         };
         becomes([&] { return fates()["closed"] >= 18 && room.inProcess->waitingFrom("10.0.0.66") == 4; });
         auto fate = fates();
         return outcome + "at once, then " + std::to_string(fate["answered"]) + " answered, " +
                std::to_string(fate["waiting"]) + " waiting, " + std::to_string(fate["closed"]) + " closed unanswered";
       },
       "401 401 at once, then 0 answered, 3 waiting, 18 closed unanswered"},
      {"hangUpWithRegisteredLessons",
       {},
       {"--step-ns", "1000"},
       {},
       [](Room& room, PageSocket&) {
         PageSocket second(room.port());
         if (second.start().empty() || !second.registerAndPlay("BERTIE", "OPB")) return std::string("no second lesson");
         PageSocket unregistered(room.port());
         if (unregistered.start().empty() || !unregistered.waitShown("CAPS LOCK ON")) return std::string("no third");
         room.program->signal(SIGHUP);
         const auto status = room.program->waitForExit(stateWithin);
         const std::string output = room.program->output();
         const std::regex written("its result was written to");
         const auto lines = std::distance(std::sregex_iterator(output.begin(), output.end(), written), std::sregex_iterator());
         return "exit " + (status ? std::to_string(*status) : std::string("none")) + ", " +
                std::to_string(filesIn(room.scores())) + " files, " + std::to_string(lines) + " lines";
       },
       "exit 0, 2 files, 2 lines",
       true},
      {"slowReadersFromManyAddressesAt1024OpenFiles",
       {},
       {"--max-lessons", "300"},
       {"prlimit", "--nofile=1024"},
       [](Room& room, PageSocket&) {
         raiseOwnLimitOfOpenFiles();
         boost::asio::io_context io;
         // Fifteen addresses, each within its own cap: more than the server may hold at 1 024 open files.
         auto held = slowReaders(io, room.port(), 15, 45);
         const std::string outcome = probes(room);
         return outcome + (closedOf(held) > 0 ? ", the oldest closed" : ", none closed");
       },
       "the teacher answered, the page answered, a new lesson opens, the oldest closed"},
      {"slowReadersFromManyAddressesAtUpTo65536OpenFiles",
       {},
       {"--max-lessons", "300"},
       {"prlimit", "--nofile=" + openFilesUpTo(65536)},
       [](Room& room, PageSocket&) {
         raiseOwnLimitOfOpenFiles();
         boost::asio::io_context io;
         // All within the server's cap, each address within its own: nothing needs closing, and nobody waits for them.
         auto held = slowReaders(io, room.port(), 15, 30);
         return probes(room);
       },
       "the teacher answered, the page answered, a new lesson opens"},
      {"slowReadersFromOneAddress",
       {},
       {"--max-lessons", "300", "--waiting-per-address", "64"},
       {"prlimit", "--nofile=1024"},
       [](Room& room, PageSocket&) {
         boost::asio::io_context io;
         auto held = slowReaders(io, room.port(), 1, 150);
         std::string outcome = probes(room);
         // Stuck in their writes, they count against their address: beyond its cap its own oldest are closed.
         const bool oldestClosed = becomes([&] {
           return std::all_of(held.begin(), held.begin() + 50, closedUnread);
         });
         const std::size_t open = held.size() - closedOf(held);
         return outcome + (oldestClosed ? ", the oldest closed" : ", the oldest open") +
                (open <= 64 + 16 ? ", the address within its cap" : ", " + std::to_string(open) + " open");
       },
       "the teacher answered, the page answered, a new lesson opens, the oldest closed, the address within its cap"},
      {"idleConnectionsAtTheLimitOfOpenFilesWhileLessonsWrite",
       {},
       {"--step-ns", "1000", "--max-lessons", "300", "--waiting-per-address", "64"},
       {"prlimit", "--nofile=1024"},
       [](Room& room, PageSocket&) {
         std::smatch cap;
         const std::string output = room.program->output();
         if (!std::regex_search(output, cap, std::regex("up to (\\d+) connections at once \\(limit of 1024 open files")))
           return "no cap said: " + output;
         const std::size_t connections = std::stoul(cap[1]);
         std::vector<std::unique_ptr<PageSocket>> writers;
         for (const char* name : {"CARLA", "DORIS"}) {
           writers.push_back(std::make_unique<PageSocket>(room.port()));
           if (writers.back()->start().empty() || !writers.back()->registerAndPlay(name, "OPC"))
             return std::string("no writer");
         }
         // More idle connections than the server may hold, from ten addresses within their own caps.
         boost::asio::io_context io;
         auto held = idleConnections(io, room.port(), 10, 60);
         for (auto& writer : writers) writer->sendText("F10");
         for (auto& writer : writers) {
           if (!writer->waitShown("PRESS <ENTER> PLEASE.")) return std::string("no stop screen");
           writer->sendText("Enter");
         }
         for (auto& writer : writers) {
           if (!writer->waitShown("TEACHER'S MENU")) return std::string("no menu: " + room.program->output());
         }
         // The server sheds the oldest idle ones as those beyond its cap come in, which may take it a moment.
         const bool shed = becomes([&] {
           return std::any_of(held.begin(), held.end(), [](tcp::socket& socket) { return closedByServer(socket, 0ms); });
         });
         // Each lesson's journal, and the lessons' turns at their result files.
         const std::size_t kept = 300 + serve::fileTickets * serve::descriptorsPerTicket;
         return std::string(connections <= 1024 - kept ? "the cap keeps the lessons' files" : "no room kept") +
                (shed ? ", the oldest idle closed" : ", none closed") + ", " + std::to_string(filesIn(room.scores())) +
                " files written";
       },
       "the cap keeps the lessons' files, the oldest idle closed, 2 files written"},
  };
}

// GoogleTest finds this by the type's namespace, so it must stay beside Attack. Without it a
// failure would print the bytes of the row.
void PrintTo(const Attack& attack, std::ostream* out) { *out << attack.name; }

class HostileNetwork : public testing::TestWithParam<Attack> {};

TEST_P(HostileNetwork, leavesALessonPlayingAndTheTeacherAnswered) {
  const Attack& attack = GetParam();
  Room room;
  if (attack.program.empty()) room.inProcess = std::make_unique<TestClassroom>(attack.settings);
  else room.program = std::make_unique<ServerProcess>(attack.program, attack.wrapper);
  // Opened before the attack, so the bystander counts towards the limits in every row.
  PageSocket bystander(room.port());
  const std::string id = bystander.start();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(bystander.registerAndPlay("PLAYER", "OPA"));

  // EXPECT and not ASSERT: the bystander and the teacher are checked even when the outcome
  // differs.
  EXPECT_EQ(attack.run(room, bystander), attack.outcome);

  // With the server gone neither a key nor a request could be answered, so this branch checks what
  // was left behind and returns.
  if (attack.stopsTheServer) {
    EXPECT_TRUE(fs::exists(room.scores() / "APLAYER.GN1")) << "the playing lesson's work is kept";
    // Its journal is kept: the page is told to come back when the server does.
    EXPECT_EQ(bystander.nextText(stateWithin).value_or("no news"), R"({"serverStopped":true})");
    return;
  }
  EXPECT_TRUE(bystander.stopsOnF10()) << "the playing lesson still takes its keys";
  // The attack's own sockets were closed when run returned. The teacher's list must still hold the
  // id that the bystander was given at its start.
  const auto answer = serve_test::get(room.port(), "/teacher/lessons", {{"Authorization", "Bearer " + room.token()}});
  EXPECT_EQ(answer.status, 200) << "the teacher is answered";
  EXPECT_NE(answer.body.find(id), std::string::npos);
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Attacks, HostileNetwork, testing::ValuesIn(attacks()),
                         [](const testing::TestParamInfo<Attack>& param) { return std::string(param.param.name); });

struct StopSignal {
  const char* name;
  // A plain run-time value, as SIGRTMIN need not be a compile-time constant.
  int number;
};

void PrintTo(const StopSignal& signal, std::ostream* out) { *out << signal.name; }

class StopSignals : public testing::TestWithParam<StopSignal> {};

// Whatever asks the server to end, as a closed terminal, Ctrl-C, kill or a limit would: each lesson keeps its work.
TEST_P(StopSignals, writeEveryRegisteredLessonsFileAndEndWithStatus0) {
  ServerProcess program({"--step-ns", "1000"});
  PageSocket page(program.port());
  ASSERT_FALSE(page.start().empty());
  ASSERT_TRUE(page.registerAndPlay("PLAYER", "OPA"));
  program.signal(GetParam().number);
  // The page hears the stop and answers the close, as a browser does: the server need not wait for it.
  while (page.next(stateWithin)) {
  }
  EXPECT_EQ(program.waitForExit(stateWithin), 0) << program.output();
  EXPECT_TRUE(fs::exists(program.drive() / "USER_PRG" / "SCORES" / "APLAYER.GN1"));
  EXPECT_NE(program.output().find("lesson 1 was cut off; its result was written to "), std::string::npos) << program.output();
}

// The default action of each of these signals ends the process, so a signal the server did not
// handle would leave no file and no status 0.
INSTANTIATE_TEST_SUITE_P(Signals, StopSignals,
                         testing::Values(StopSignal{"SIGINT", SIGINT}, StopSignal{"SIGTERM", SIGTERM},
                                         StopSignal{"SIGQUIT", SIGQUIT}, StopSignal{"SIGUSR1", SIGUSR1},
                                         StopSignal{"SIGALRM", SIGALRM}, StopSignal{"SIGXCPU", SIGXCPU},
                                         StopSignal{"SIGPWR", SIGPWR}, StopSignal{"SIGRTMIN", SIGRTMIN}),
                         [](const testing::TestParamInfo<StopSignal>& param) { return std::string(param.param.name); });

}  // namespace

namespace {

// A scores folder gone for a while (a share that dropped): the lesson goes on to the teacher's menu,
// its result waits in the state folder, and the server writes it as soon as the folder is back.
TEST(ScoresFolderGone, aResultWaitsInTheStateFolderAndIsWrittenOnceTheFolderIsBack) {
  ServerProcess program({"--step-ns", "1000"});
  const fs::path scores = program.drive() / "USER_PRG" / "SCORES";
  const fs::path waiting = program.drive().parent_path() / "state" / "waiting-results";
  PageSocket page(program.port());
  ASSERT_FALSE(page.start().empty());
  ASSERT_TRUE(page.registerAndPlay("PLAYER", "OPA"));
  fs::remove_all(program.drive() / "USER_PRG");
  ASSERT_TRUE(page.stopsOnF10());
  page.sendText("Enter");
  EXPECT_TRUE(page.waitShown("TEACHER'S MENU")) << "the lesson goes on: " << program.output();
  EXPECT_TRUE(becomes([&] { return program.output().find("1 result waits in " + waiting.string()) != std::string::npos; }))
      << program.output();
  const auto teacher = serve_test::get(program.port(), "/teacher/lessons", {{"Authorization", "Bearer " + program.token()}});
  EXPECT_EQ(teacher.status, 200);
  // The teacher's wall says that it waits.
  PageSocket wall(program.port(), "", "/teacher/wall",
                  {{"Sec-WebSocket-Protocol", "velmora-wall, bearer." + program.token()}});
  // The wall's next news of waiting results, past its other news.
  const auto waitingNews = [&] {
    for (auto message = wall.nextText(stateWithin); message; message = wall.nextText(stateWithin)) {
      if (message->find("waitingResults") != std::string::npos) return *message;
    }
    return std::string("no news");
  };
  EXPECT_EQ(waitingNews(), R"({"waitingResults":1})");

  fs::create_directories(scores);
  EXPECT_TRUE(becomes([&] { return fs::exists(scores / "APLAYER.GN1"); })) << program.output();
  EXPECT_TRUE(becomes([&] { return program.output().find(" was written to " + (scores / "APLAYER.GN1").string()) != std::string::npos; }))
      << program.output();
  EXPECT_TRUE(velmora_test::fileBytes(scores / "APLAYER.GN1").starts_with("M:\\USER_PRG\\SCORES\\APLAYER.GN1 "));
  EXPECT_TRUE(fs::is_empty(waiting));
  EXPECT_EQ(waitingNews(), R"({"waitingResults":0})") << "and that none waits now";
}

}  // namespace

namespace {

// A school behind one address (a NAT): a class of pages from 127.0.0.2, each on a device of its own.
constexpr int classSize = 200;
const std::string school = "127.0.0.2";

std::string deviceOf(int page) {
  char token[33];
  std::snprintf(token, sizeof token, "%032x", page + 1);
  return token;
}

std::string nameOf(int page) { return std::string("ST") + char('A' + page / 26) + char('A' + page % 26); }

void typeKeys(PageSocket& page, const std::string& keys) {
  for (const char c : keys) page.sendText(c == '\r' ? "Enter" : std::string(1, c));
}

// The protocols a page offers that comes back to its lesson, as page.js names them.
Headers naming(const std::string& lesson, const std::string& device) {
  return {{"Sec-WebSocket-Protocol", "velmora-named, velmora-hello, lesson." + lesson + ", device." + device}};
}

std::vector<std::string> rowsOf(const PageSocket& page) {
  std::vector<std::string> rows;
  for (int row = 1; row <= console::gridRows; ++row) rows.push_back(page.screen().rowText(row));
  return rows;
}

// Whether a page that named its lesson has it back: told so at once, on the screen it stood on.
bool hasItsLessonBack(PageSocket& page, const std::string& lesson, const std::vector<std::string>& screen) {
  return page.protocol() == "velmora-named" && page.nextText() == R"({"lesson":")" + lesson + R"("})" &&
         page.waitShown("PRESS C TO CONTINUE.") && rowsOf(page) == screen;
}

// A class behind one address comes back together after a crash, more pages at once than the address
// may leave waiting, each to its lesson as it stood; whoever floods from that address meanwhile,
// naming no lesson, a lesson of nobody's, or another device's, is held to the address's cap.
TEST(ClassBehindOneAddress, comesBackAtOnceAfterACrashWhileItsFloodsStayCapped) {
  raiseOwnLimitOfOpenFiles();
  ServerProcess program(
      {"--step-ns", "1000", "--max-lessons", "210", "--new-lessons-per-address", std::to_string(classSize)});
  std::vector<std::string> ids;
  std::vector<std::vector<std::string>> screens;
  {
    std::vector<std::unique_ptr<PageSocket>> pages;
    for (int i = 0; i < classSize; ++i) {
      pages.push_back(std::make_unique<PageSocket>(program.port(), "", "/lesson", Headers{}, school));
      ids.push_back(pages.back()->start("new device=" + deviceOf(i)));
      ASSERT_FALSE(ids.back().empty()) << "page " << i;
    }
    // Each registers, a screen at a time across the class, and stands at the directions.
    const std::pair<const char*, std::function<std::string(int)>> steps[] = {
        {"CAPS LOCK ON", [](int) { return "x"; }},
        {"PRESS S TO START", [](int) { return "S"; }},
        {"LOGIN NAME", [](int i) { return nameOf(i) + "\r"; }},
        {"CLASS SECTION", [](int) { return "OPC\r"; }},
    };
    for (const auto& [shown, keys] : steps) {
      for (int i = 0; i < classSize; ++i) {
        ASSERT_TRUE(pages[i]->waitShown(shown, 15s)) << "page " << i << " at " << shown;
        typeKeys(*pages[i], keys(i));
      }
    }
    for (auto& page : pages) {
      ASSERT_TRUE(page->waitShown("PRESS C TO CONTINUE.", 15s));
      screens.push_back(rowsOf(*page));
    }
    program.crashAndRestart();
  }
  ASSERT_TRUE(becomes([&] {
    return program.output().find("resumed " + std::to_string(classSize) + " lessons from ") != std::string::npos;
  })) << program.output();

  // All of them at once: every upgrade is done before any page reads a byte.
  std::vector<std::unique_ptr<PageSocket>> back;
  for (int i = 0; i < classSize; ++i)
    back.push_back(std::make_unique<PageSocket>(program.port(), "", "/lesson", naming(ids[i], deviceOf(i)), school));
  int cameBack = 0;
  for (int i = 0; i < classSize; ++i) cameBack += hasItsLessonBack(*back[i], ids[i], screens[i]) ? 1 : 0;
  EXPECT_EQ(cameBack, classSize) << "pages that had their lessons back";

  // The flood: as many that name nothing, a lesson nobody has, or a lesson of the class from another device.
  std::vector<std::unique_ptr<PageSocket>> flood;
  for (int i = 0; i < 150; ++i) {
    Headers offered;
    if (i % 3 == 1) offered = naming(deviceOf(1000 + i), deviceOf(i));
    if (i % 3 == 2) offered = naming(ids[i], deviceOf(1000 + i));
    flood.push_back(std::make_unique<PageSocket>(program.port(), "", "/lesson", offered, school));
    EXPECT_NE(flood.back()->protocol(), "velmora-named") << "flood " << i;
  }
  // Beyond the address's 64 waiting, its own oldest are closed; the class's lessons are not among them.
  int oldestClosed = 0, newestOpen = 0;
  for (int i = 0; i < 150; ++i) {
    if (i < 150 - 64) oldestClosed += flood[i]->closedUnreadWithin(stateWithin) ? 1 : 0;
    else newestOpen += flood[i]->closedUnreadWithin(0ms) ? 0 : 1;
  }
  EXPECT_EQ(oldestClosed, 150 - 64);
  EXPECT_EQ(newestOpen, 64);

  // The class's lessons play on, each taking its page's key.
  int playing = 0;
  for (auto& page : back) typeKeys(*page, "C");
  for (auto& page : back) playing += page->waitShown("CHOOSE A SPEED") ? 1 : 0;
  EXPECT_EQ(playing, classSize);

  // A lesson has one page at a time: a newer socket that names it replaces the page, which is told so.
  PageSocket again(program.port(), "", "/lesson", naming(ids[0], deviceOf(0)), school);
  EXPECT_EQ(again.nextText().value_or("no news"), R"({"lesson":")" + ids[0] + R"("})");
  EXPECT_EQ(back[0]->nextText().value_or("no news"), R"({"replaced":true})");
  // Named again and again by a client that reads nothing: each page it replaces waits among its
  // address's connections as it closes, so no more of them stay than the address may leave waiting.
  std::vector<std::unique_ptr<PageSocket>> renamed;
  for (int i = 0; i < 100; ++i)
    renamed.push_back(std::make_unique<PageSocket>(program.port(), "", "/lesson", naming(ids[1], deviceOf(1)), school));
  const auto replacedOpen = [&] {
    return std::count_if(renamed.begin(), renamed.end() - 1, [](const auto& page) { return !page->closedUnreadWithin(0ms); });
  };
  EXPECT_TRUE(becomes([&] { return replacedOpen() <= 64; }, 5s)) << replacedOpen() << " replaced pages open";
  EXPECT_EQ(renamed.back()->nextText().value_or("no news"), R"({"lesson":")" + ids[1] + R"("})");

  const auto teacher = serve_test::get(program.port(), "/teacher/lessons", {{"Authorization", "Bearer " + program.token()}});
  EXPECT_EQ(teacher.status, 200) << "the teacher is answered";
  PageSocket elsewhere(program.port(), "", "/lesson", {}, "127.0.0.200");
  EXPECT_FALSE(elsewhere.start().empty()) << "a new page from another address gets its lesson";
}

}  // namespace
