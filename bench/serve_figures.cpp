// The classroom server's figures over real loopback sockets, side by side with
// the terminal program in the same run: simulated students play at speed 3
// through WebSockets, as pages would; the server's CPU and memory come from /proc.
#include <sys/socket.h>
#include <netinet/in.h>
// Ahead of Boost 1.74's awaitable.hpp, which uses std::exchange without including it.
#include <utility>

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/web/screen_message.h"
#include "figure_table.h"
#include "serve/net/descriptor_budget.h"
#include "pty_session.h"
#include "report_fixtures.h"
#include "scratch_folder.h"
#include "tcp_bytes.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using bench::Clock;
using bench::PtySession;
using bench::Row;
using bench::format;
using bench::percentile;
using bench::seconds;
using console::web::ScreenPicture;

constexpr int concurrentLessons = 200;
constexpr int schoolLessons = 1000;
constexpr int lessonsOneAfterAnother = 1000;
constexpr int lessonsAtOnceInTheRow = 20;
constexpr std::size_t stopsMeasured = 100;
constexpr int wallRounds = 5;
constexpr auto wallWindow = 2000ms;
constexpr auto wallFirstView = 500ms;
constexpr int reportFiles = 10000;
constexpr std::size_t idleFromOneAddress = 5000;
// Connections that ask for a page's script again and again and never read the answers, as from a
// class of laptops (59 addresses) or from one.
constexpr std::size_t slowReaders = 2000;
constexpr int slowReaderAddresses = 59;
constexpr int slowReaderBuffer = 2048;
constexpr int slowReaderRequests = 24;
constexpr int teacherRequests = 300;
constexpr int newPages = 20;
constexpr int lessonsAtTheUnitsLimits = 1000;
// LimitNOFILE= of dist/velmora-serve.service.in, as soft and hard limit.
constexpr rlim_t unitOpenFiles = 65536;
constexpr auto measured = 10s;
// A student answers each item after this long, so that the lanes alone move meanwhile.
constexpr auto thinking = 1s;
// The fast speed: one lane step is 2 x 3000 counting steps of 10 us.
constexpr double laneStepSeconds = 2 * 3000 * 10e-6;

bool shows(const ScreenPicture& screen, std::string_view text) {
  for (int row = 1; row <= console::gridRows; ++row) {
    if (screen.rowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

unsigned short freePort() {
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

// What the simulated students saw, added up.
// Counted from the students' threads; the key times by one student, read once it is done.
struct Tally {
  std::atomic<int> onFirstItem = 0;
  std::atomic<int> ended = 0;
  std::atomic<std::size_t> laneBytes = 0;
  std::atomic<std::size_t> laneMessages = 0;
  std::vector<double> keyToScreenMs;
};

// One page: a WebSocket to the server and a student who reacts to the screen.
class Student : public std::enable_shared_from_this<Student> {
 public:
  enum class Kind {
    // Registers, then plays item after item.
    player,
    // Registers up to the login name, then types and erases a letter again and again.
    probe,
    // F10 on the first screen, Enter, "1": a lesson as short as one can be.
    brief,
  };

  Student(asio::io_context& io, unsigned short port, Kind kind, Tally& tally, std::function<void()> ended = {},
          std::string login = "BENCH")
      : ws_(io), timer_(io), tick_(io), port_(port), kind_(kind), tally_(tally), ended_(std::move(ended)),
        login_(std::move(login)) {}

  // From a client address of its own, as a computer of the classroom.
  void start(const std::string& from = "") {
    auto self = shared_from_this();
    if (!from.empty()) {
      auto& socket = beast::get_lowest_layer(ws_).socket();
      socket.open(tcp::v4());
      socket.bind(tcp::endpoint(asio::ip::make_address(from), 0));
    }
    beast::get_lowest_layer(ws_).async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), [self](beast::error_code error) {
          if (error) return self->finish();
          self->ws_.set_option(websocket::stream_base::decorator([port = self->port_](websocket::request_type& r) {
            r.set(beast::http::field::origin, "http://127.0.0.1:" + std::to_string(port));
          }));
          self->ws_.async_handshake("127.0.0.1:" + std::to_string(self->port_), "/lesson",
                                    [self](beast::error_code shaken) {
                                      if (shaken) return self->finish();
                                      self->send("new");
                                      self->read();
                                      self->tick();
                                    });
        });
  }

  void stop() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return self->finish();
      const std::string message = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      if (self->ws_.got_text()) {
        if (message.find("\"ended\"") != std::string::npos) {
          self->stop();
          return self->finish();
        }
        constexpr std::string_view lessonNews = R"({"lesson":")";
        if (message.starts_with(lessonNews))
          self->lessonId_ = message.substr(lessonNews.size(), message.find('"', lessonNews.size()) - lessonNews.size());
      } else {
        self->onScreen(message);
      }
      self->read();
    });
  }

  // A look at the screen now and then, for prompts that stand still.
  void tick() {
    tick_.expires_after(150ms);
    tick_.async_wait([self = shared_from_this()](beast::error_code error) {
      if (error || self->done_) return;
      if (!self->probing_) self->react();
      self->tick();
    });
  }

  void finish() {
    if (done_) return;
    tick_.cancel();
    done_ = true;
    ++tally_.ended;
    if (ended_) ended_();
  }

  void send(std::string key) {
    outbox_.push_back(std::move(key));
    if (outbox_.size() == 1) writeNext();
  }

  void type(std::string_view text) {
    for (char c : text) send(c == '\r' ? "Enter" : std::string(1, c));
  }

  void writeNext() {
    ws_.text(true);
    ws_.async_write(asio::buffer(outbox_.front()), [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return;
      self->outbox_.pop_front();
      if (!self->outbox_.empty()) self->writeNext();
    });
  }

  void onScreen(const std::string& message) {
    if (message.empty() || message[0] != static_cast<char>(console::web::MessageKind::screen)) return;
    console::web::applyScreenMessage(message, screen_);
    if (stoppedSeen_ == Clock::time_point{} && shows(screen_, "STOPPED AT QUESTION")) stoppedSeen_ = Clock::now();
    if (onQuestion_) {
      tally_.laneBytes += message.size() + 2;  // and the frame's header
      ++tally_.laneMessages;
    }
    if (probing_) return probe();
    react();
  }

  // Each screen that asks for a key is answered once while it shows.
  bool once(std::string_view text) {
    if (!shows(screen_, text)) return false;
    return answered_.insert(std::string(text)).second;
  }

  void react() {
    const std::string header = screen_.rowText(1);
    if (screen_.rowText(20).starts_with("Q=UP")) return question(header);
    for (const auto& [text, keys] : registration_) {
      if (once(text)) {
        if (kind_ == Kind::probe && text == "LOGIN NAME") return startProbe();
        if (keys == "F10") return send(keys);
        return type(keys);
      }
    }
    // The feedback discards keys typed before it waits, so Enter goes again while the prompt stands.
    if (screen_.rowText(19).starts_with("PRESS ENTER/RETURN") && Clock::now() - lastEnter_ > 300ms) {
      lastEnter_ = Clock::now();
      return type("\r");
    }
    if (shows(screen_, "PRESS ANY KEY TO START") && answered_.insert("game " + lastItem_).second) return type(" ");
    if (shows(screen_, "RETURN TO GO AGAIN") && answered_.insert("again " + lastItem_).second) return type("\r");
    if (screen_.rowText(2).starts_with("        SHOTS LEFT =") && Clock::now() - lastShot_ > 400ms) {
      lastShot_ = Clock::now();
      type("A");
    }
  }

  void question(const std::string& header) {
    if (header == lastItem_) return;
    lastItem_ = header;
    if (lastItem_.find("#") != std::string::npos && !counted_) {
      counted_ = true;
      ++tally_.onFirstItem;
    }
    onQuestion_ = measuring_;
    timer_.expires_after(thinking);
    timer_.async_wait([self = shared_from_this()](beast::error_code error) {
      if (error) return;
      self->onQuestion_ = false;
      self->type("SX");
    });
  }

  void startProbe() {
    for (int row = 1; row <= console::gridRows; ++row) {
      if (screen_.rowText(row).starts_with("? ")) echoRow_ = row;
    }
    probing_ = echoRow_ > 0;
    ++tally_.onFirstItem;
    nextProbe();
  }

  void nextProbe() {
    timer_.expires_after(20ms);
    timer_.async_wait([self = shared_from_this()](beast::error_code error) {
      if (error) return;
      self->typedAt_ = Clock::now();
      self->send(self->letterShown_ ? "Backspace" : "A");
    });
  }

  void probe() {
    const bool shown = screen_.cell(echoRow_, 3) == 'A';
    if (shown == letterShown_ || typedAt_ == Clock::time_point{}) return;
    letterShown_ = shown;
    if (measuring_) tally_.keyToScreenMs.push_back(seconds(Clock::now() - typedAt_) * 1000);
    typedAt_ = {};
    nextProbe();
  }

 public:
  const std::string& lessonId() const { return lessonId_; }
  // When the stop screen first showed on this page.
  Clock::time_point stoppedSeen() const { return stoppedSeen_; }
  // A line input shows its cursor; F10 there waits for its Enter, as at the keyboard.
  bool readsALine() const { return screen_.cursorRow != 0; }

  void measure(bool on) {
    asio::post(ws_.get_executor(), [self = shared_from_this(), on] { self->measuring_ = on; });
  }
  asio::any_io_executor executor() { return ws_.get_executor(); }

 private:
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  asio::steady_timer timer_;
  asio::steady_timer tick_;
  unsigned short port_;
  Kind kind_;
  Tally& tally_;
  std::function<void()> ended_;
  std::string login_;
  std::deque<std::string> outbox_;
  ScreenPicture screen_;
  std::set<std::string> answered_;
  std::string lastItem_;
  Clock::time_point lastShot_{};
  Clock::time_point lastEnter_{};
  Clock::time_point typedAt_{};
  Clock::time_point stoppedSeen_{};
  std::string lessonId_;
  int echoRow_ = 0;
  bool probing_ = false;
  bool letterShown_ = false;
  bool onQuestion_ = false;
  bool measuring_ = false;
  bool counted_ = false;
  bool done_ = false;
  std::vector<std::pair<std::string, std::string>> registration_ =
      kind_ == Kind::brief ? std::vector<std::pair<std::string, std::string>>{{"CAPS LOCK ON", "F10"},
                                                                              {"PRESS <ENTER> PLEASE.", "\r"},
                                                                              {"YOUR CHOICE", "1\r"}}
                           : std::vector<std::pair<std::string, std::string>>{{"CAPS LOCK ON", "x"},
                                                                              {"PRESS S TO START", "S"},
                                                                              {"LOGIN NAME", login_ + "\r"},
                                                                              {"CLASS SECTION", "OPA\r"},
                                                                              {"DIRECTIONS:", "C"},
                                                                              {"CHOOSE A SPEED", "3"}};
};

// The loopback address of the classroom's computer `n`: a server counts its limits by client address.
std::string pupilAddress(std::size_t n) {
  return "127.0." + std::to_string(2 + n / 250) + "." + std::to_string(1 + n % 250);
}

// The unit's limit of open files, or as near as this machine lets a process go: its hard limit may be lower.
rlim_t unitLimitHere() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_max < unitOpenFiles) {
    rlimit raised{unitOpenFiles, unitOpenFiles};
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return std::min(limit.rlim_max, unitOpenFiles);
}

// A page coming back to its lesson after the server's restart: "attach ID",
// then the lesson's screen; when that showed, or that it was refused.
class ReturningPage : public std::enable_shared_from_this<ReturningPage> {
 public:
  ReturningPage(asio::io_context& io, unsigned short port, std::string lessonId)
      : ws_(io), port_(port), lessonId_(std::move(lessonId)) {}

  void start() {
    auto self = shared_from_this();
    beast::get_lowest_layer(ws_).async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), [self](beast::error_code error) {
          if (error) return self->fail();
          self->ws_.set_option(websocket::stream_base::decorator([port = self->port_](websocket::request_type& r) {
            r.set(beast::http::field::origin, "http://127.0.0.1:" + std::to_string(port));
          }));
          self->ws_.async_handshake("127.0.0.1:" + std::to_string(self->port_), "/lesson",
                                    [self](beast::error_code shaken) {
                                      if (shaken) return self->fail();
                                      self->hello_ = "attach " + self->lessonId_;
                                      self->ws_.text(true);
                                      self->ws_.async_write(asio::buffer(self->hello_),
                                                            [self](beast::error_code, std::size_t) {});
                                      self->read();
                                    });
        });
  }

  void stop() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  // When the page first showed its lesson's screen; Clock::time_point{} until then.
  Clock::time_point back() const { return back_; }
  bool failed() const { return failed_; }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, std::size_t) {
      if (error) return self->fail();
      const std::string message = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      if (self->ws_.got_text() && message.find("\"refused\"") != std::string::npos) return self->fail();
      if (!self->ws_.got_text() && !message.empty() &&
          message[0] == static_cast<char>(console::web::MessageKind::screen)) {
        console::web::applyScreenMessage(message, self->screen_);
        if (self->back_ == Clock::time_point{} && self->showsSomething()) self->back_ = Clock::now();
      }
      if (self->back_ == Clock::time_point{}) self->read();
    });
  }

  // A replayed lesson shows nothing until it stands where it stood.
  bool showsSomething() const {
    for (int row = 1; row <= console::gridRows; ++row) {
      if (screen_.rowText(row).find_first_not_of(' ') != std::string::npos) return true;
    }
    return false;
  }

  void fail() {
    if (back_ == Clock::time_point{}) failed_ = true;
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  unsigned short port_;
  std::string lessonId_;
  std::string hello_;
  ScreenPicture screen_;
  Clock::time_point back_{};
  bool failed_ = false;
};

// How a bench runs its server: under the open files the service unit gives it, as a school runs
// it, or not; how many lessons it takes; its state folder (the lessons' journals), the drive's
// sibling named after the port unless given.
struct ServerRun {
  bool unitLimits = false;
  // Open files other than the unit's, when given.
  rlim_t openFiles = 0;
  int maxLessons = 1200;
  std::filesystem::path state;
  // The cores it runs on, the same as the terminals' it is compared with; none: any.
  std::vector<int> cores;
};

// The real server in a pseudo-terminal of its own, read for its two lines; the
// teacher's token, which it keeps in a file of its own making, is read back.
std::unique_ptr<PtySession> startServer(const std::string& binary, const std::filesystem::path& drive, unsigned short port,
                                        std::string* token = nullptr, ServerRun run = {}) {
  const auto tokenFile = drive.parent_path() / (drive.filename().string() + "-token-" + std::to_string(port));
  if (run.state.empty()) run.state = drive.parent_path() / ("state-" + std::to_string(port));
  std::vector<std::string> command = {binary, "--listen", "127.0.0.1:" + std::to_string(port), "--drive", "M=" + drive.string(),
                                      "--max-lessons", std::to_string(run.maxLessons), "--token-file", tokenFile.string(),
                                      "--state-dir", run.state.string()};
  if (run.unitLimits || run.openFiles > 0) {
    const std::string limit = std::to_string(run.openFiles > 0 ? run.openFiles : unitLimitHere());
    command.insert(command.begin(), {"/usr/bin/prlimit", "--nofile=" + limit + ":" + limit});
  }
  auto server = std::make_unique<PtySession>(command, 30, 200, run.cores);
  if (!server->waitFor("teacher page:", 5s)) throw std::runtime_error("velmora-serve did not start");
  if (token) std::getline(std::ifstream(tokenFile), *token);
  std::filesystem::remove(tokenFile);
  return server;
}

void runFor(asio::io_context& io, Clock::duration length) {
  io.restart();
  io.run_for(std::chrono::duration_cast<std::chrono::milliseconds>(length));
}

bool runUntil(asio::io_context& io, const std::function<bool()>& done, Clock::duration limit) {
  const auto end = Clock::now() + limit;
  while (!done() && Clock::now() < end) runFor(io, 50ms);
  return done();
}

long residentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// CPU time of a single-threaded process to the nanosecond: the clock ticks of /proc/PID/stat are too coarse for it.
double threadCpuSeconds(pid_t pid) {
  std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  schedstat >> ns;
  return ns / 1e9;
}

// What a process has sent to the disk so far (its pages dirtied again after a write-back count again); 0 where unknown.
std::uint64_t writtenToDisk(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string line; std::getline(io, line);) {
    if (line.rfind("write_bytes:", 0) == 0) return std::stoull(line.substr(12));
  }
  return 0;
}

// What the lessons' journals hold so far: they grow only by what the lessons append.
std::uintmax_t journalBytes(const std::filesystem::path& state) {
  std::uintmax_t bytes = 0;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(state / "journals", failed)) {
    if (entry.is_regular_file(failed)) bytes += entry.file_size(failed);
  }
  return bytes;
}

// The terminal program on the question screen at speed 3: its bytes per lane step (its CPU is
// measured against the server's in the peers' part, with as many terminals as lessons).
struct TerminalFigures {
  double bytesPerStep = 0;
};

TerminalFigures terminalFigures(const std::string& binary, const std::filesystem::path& drive) {
  PtySession terminal({binary, "--drive", "M=" + drive.string()}, 30, 80);
  const std::pair<const char*, const char*> steps[] = {{"", "CAPS"},      {"x", "PRESS S"},      {"S", "LOGIN"},
                                                       {"BENCH\r", "SECTION"}, {"OPA\r", "CONTINUE"}, {"C", "SPEED"},
                                                       {"3", "Q=UP"}};
  for (const auto& [typed, awaited] : steps) {
    terminal.send(typed);
    if (!terminal.waitFor(awaited, 10s)) return {};
  }
  terminal.collect(100ms);
  const auto chunks = terminal.collect(5s);
  std::vector<Clock::time_point> bursts;
  std::size_t bytes = 0;
  for (const auto& chunk : chunks) {
    if (bursts.empty() || chunk.at - bursts.back() > 20ms) bursts.push_back(chunk.at);
    bytes += chunk.bytes;
  }
  return {bursts.empty() ? 0 : static_cast<double>(bytes) / static_cast<double>(bursts.size())};
}

// The teacher's wall as its page opens it; counts what the server sends it.
class WallPage : public std::enable_shared_from_this<WallPage> {
 public:
  WallPage(asio::io_context& io, unsigned short port, std::string token)
      : ws_(io), port_(port), token_(std::move(token)) {}

  void open() {
    auto self = shared_from_this();
    beast::get_lowest_layer(ws_).async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), [self](beast::error_code error) {
          if (error) return;
          self->ws_.set_option(websocket::stream_base::decorator([self](websocket::request_type& request) {
            request.set(beast::http::field::origin, "http://127.0.0.1:" + std::to_string(self->port_));
            request.set(beast::http::field::sec_websocket_protocol, "velmora-wall, bearer." + self->token_);
          }));
          self->ws_.read_message_max(16 * 1024 * 1024);
          // As a browser does.
          websocket::permessage_deflate compressed;
          compressed.client_enable = true;
          self->ws_.set_option(compressed);
          self->ws_.async_handshake("127.0.0.1:" + std::to_string(self->port_), "/teacher/wall",
                                    [self](beast::error_code shaken) {
                                      if (shaken) return;
                                      self->opened = true;
                                      self->read();
                                    });
        });
  }

  void close() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  bool opened = false;
  std::size_t messages = 0;
  // The messages as they were before compression, with their frames' headers.
  std::size_t messageBytes = 0;

  // What came over the connection so far, as the kernel counted it.
  std::size_t bytes() { return bench::tcpBytesReceived(beast::get_lowest_layer(ws_).socket().native_handle()); }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code error, std::size_t length) {
      if (error) return;
      ++self->messages;
      self->messageBytes += length + (length < 126 ? 2 : length < 65536 ? 4 : 10);
      self->buffer_.consume(self->buffer_.size());
      self->read();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  unsigned short port_;
  std::string token_;
};

// A request of the teacher's page, sent while the students play on the same io_context.
void postInBackground(asio::io_context& io, unsigned short port, const std::string& target, const std::string& token) {
  struct Exchange {
    explicit Exchange(asio::io_context& context) : stream(context) {}
    beast::tcp_stream stream;
    beast::http::request<beast::http::string_body> request;
    beast::http::response<beast::http::string_body> response;
    beast::flat_buffer buffer;
  };
  auto exchange = std::make_shared<Exchange>(io);
  exchange->request = {beast::http::verb::post, target, 11};
  exchange->request.set(beast::http::field::host, "127.0.0.1:" + std::to_string(port));
  exchange->request.set(beast::http::field::authorization, "Bearer " + token);
  exchange->request.prepare_payload();
  exchange->stream.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), [exchange](beast::error_code error) {
    if (error) return;
    beast::http::async_write(exchange->stream, exchange->request, [exchange](beast::error_code written, std::size_t) {
      if (written) return;
      beast::http::async_read(exchange->stream, exchange->buffer, exchange->response,
                              [exchange](beast::error_code, std::size_t) {});
    });
  });
}

// A GET of the teacher's, waited for: the status and body, or status 0.
std::pair<int, std::string> teacherGet(unsigned short port, const std::string& target, const std::string& token) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(10s);
  beast::error_code error;
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), error);
  if (error) return {0, ""};
  beast::http::request<beast::http::empty_body> request{beast::http::verb::get, target, 11};
  request.set(beast::http::field::host, "127.0.0.1:" + std::to_string(port));
  request.set(beast::http::field::authorization, "Bearer " + token);
  beast::http::write(stream, request, error);
  beast::flat_buffer buffer;
  beast::http::response<beast::http::string_body> response;
  if (!error) beast::http::read(stream, buffer, response, error);
  if (error) return {0, ""};
  return {static_cast<int>(response.result_int()), response.body()};
}

// The teacher's wall on top of the 200 lessons: the server's CPU with the wall
// open against without it, the wall's traffic, and Stop to the stop screen.
void wallFigures(asio::io_context& io, unsigned short port, const std::string& token, PtySession& server,
                 const std::vector<std::shared_ptr<Student>>& players, std::vector<Row>& table) {
  // The lessons go through their items in step, so their load comes and goes: short windows
  // without and with the wall, in turn, see the same mix. A window with the wall counts the
  // whole screens a page gets when it opens, its first half second apart for the traffic.
  double cpuWithout = 0, timeWithout = 0, cpuWith = 0, timeWith = 0, steadyTime = 0;
  std::size_t steadyBytes = 0, steadyMessages = 0, steadyMessageBytes = 0, firstView = 0;
  bool opened = true;
  for (int round = 0; round < wallRounds; ++round) {
    double cpu = server.cpuSeconds();
    auto start = Clock::now();
    runFor(io, wallWindow);
    cpuWithout += server.cpuSeconds() - cpu;
    timeWithout += seconds(Clock::now() - start);

    cpu = server.cpuSeconds();
    start = Clock::now();
    auto wall = std::make_shared<WallPage>(io, port, token);
    wall->open();
    runFor(io, wallFirstView);
    firstView = std::max(firstView, wall->bytes());
    const std::size_t bytes = wall->bytes(), messages = wall->messages, messageBytes = wall->messageBytes;
    const auto steady = Clock::now();
    runFor(io, wallWindow - wallFirstView);
    steadyBytes += wall->bytes() - bytes;
    steadyMessages += wall->messages - messages;
    steadyMessageBytes += wall->messageBytes - messageBytes;
    steadyTime += seconds(Clock::now() - steady);
    cpuWith += server.cpuSeconds() - cpu;
    timeWith += seconds(Clock::now() - start);
    opened = opened && wall->opened;
    wall->close();
  }
  const double with = cpuWith / timeWith, without = cpuWithout / timeWithout;
  const double bytesPerSecond = static_cast<double>(steadyBytes) / steadyTime;
  const double uncompressedPerSecond = static_cast<double>(steadyMessageBytes) / steadyTime;
  table.push_back({"server CPU for the wall, 200 lessons", format("%+.1f %% of a core", (with - without) * 100),
                   format("with it %.1f %%", with * 100) + format(", without %.1f %%", without * 100), "< 10 %",
                   opened && with - without < 0.10});
  // Compression thrives on a bench's class that all do the same; the goal holds without it too.
  table.push_back({"wall traffic, 200 lessons at speed 3", format("%.1f KB/s", bytesPerSecond / 1024),
                   format("uncompressed %.1f KB/s", uncompressedPerSecond / 1024) +
                       format(", %.1f messages/s", static_cast<double>(steadyMessages) / steadyTime) +
                       format(", opening %.0f KB", static_cast<double>(firstView) / 1024),
                   "< 50 KB/s", opened && uncompressedPerSecond < 50 * 1024});

  // Stop, one lesson after another, from the request to the student's page showing the stop screen;
  // not in a line input, where F10 takes effect only at its Enter.
  std::vector<std::pair<std::shared_ptr<Student>, Clock::time_point>> stops;
  for (std::size_t i = 0; i < players.size() && stops.size() < stopsMeasured; ++i) {
    if (players[i]->lessonId().empty() || players[i]->stoppedSeen() != Clock::time_point{} || players[i]->readsALine())
      continue;
    stops.emplace_back(players[i], Clock::now());
    postInBackground(io, port, "/teacher/lessons/" + players[i]->lessonId() + "/stop", token);
    runFor(io, 30ms);
  }
  runFor(io, 1s);
  std::vector<double> stopMs;
  for (const auto& [student, sent] : stops) {
    if (student->stoppedSeen() != Clock::time_point{}) stopMs.push_back(seconds(student->stoppedSeen() - sent) * 1000);
  }
  const double p99 = percentile(stopMs, 0.99);
  table.push_back({"Stop to the stop screen p99, 200 lessons", format("%.2f ms", p99),
                   format("p50 %.2f ms", percentile(stopMs, 0.5)) + format(", %.0f of ", static_cast<double>(stopMs.size())) +
                       std::to_string(stops.size()) + " stops seen",
                   "< 20 ms", !stops.empty() && stopMs.size() == stops.size() && p99 < 20});
}

// The class report of a scores folder of 10 000 result files on the teacher's
// page: the first page after the server starts, a new file in the folder to
// the page that shows it, and the page itself asked again.
void reportFigures(const std::string& binary, const std::filesystem::path& root, std::vector<Row>& table) {
  const auto drive = report_test::writeWeeklyFolders(root / "class", 1, reportFiles).front();
  const unsigned short port = freePort();
  std::string token;
  const auto started = Clock::now();
  auto server = startServer(binary, drive, port, &token);
  const auto hasReport = [&](const std::string& holding) {
    const auto [status, body] = teacherGet(port, "/teacher/report", token);
    return status == 200 && body.find(holding) != std::string::npos;
  };
  while (!hasReport("S09999") && Clock::now() - started < 30s) std::this_thread::sleep_for(5ms);
  const double firstMs = seconds(Clock::now() - started) * 1000;

  // As a lesson's writer puts it there: written beside, then renamed over.
  frame::LessonState state = report_test::lessonState({"NEWONE", "OPF", 12, 54, {3}, {}});
  const auto scores = drive / "USER_PRG" / "SCORES";
  report_test::writeBytes(scores / "FNEWONE.tmp", report_test::resultFileBytes(state));
  const auto written = Clock::now();
  std::filesystem::rename(scores / "FNEWONE.tmp", scores / "FNEWONE.GN1");
  while (!hasReport("NEWONE") && Clock::now() - written < 30s) std::this_thread::sleep_for(2ms);
  const double newMs = seconds(Clock::now() - written) * 1000;

  std::vector<double> getMs;
  std::size_t pageBytes = 0;
  for (int i = 0; i < 20; ++i) {
    const auto asked = Clock::now();
    pageBytes = teacherGet(port, "/teacher/report", token).second.size();
    getMs.push_back(seconds(Clock::now() - asked) * 1000);
  }
  table.push_back({"report page, 10 000 result files", format("%.0f ms", newMs),
                   format("first after the start %.0f ms", firstMs) + format(", page %.1f MB", static_cast<double>(pageBytes) / 1e6) +
                       format(", asked again %.1f ms", percentile(getMs, 0.5)),
                   "< 1 s", newMs < 1000 && firstMs < 1000});
}

// The server killed (SIGKILL, as by a crash) under its lessons and started again
// on its state folder: from the new process to the last page that has its lesson again.
Row resumeFigure(asio::io_context& io, const std::string& binary, const std::filesystem::path& drive,
                 unsigned short port, const std::filesystem::path& state,
                 const std::vector<std::shared_ptr<Student>>& players) {
  const auto started = Clock::now();
  const auto server = startServer(binary, drive, port, nullptr, {.state = state, .cores = {}});
  std::vector<std::shared_ptr<ReturningPage>> pages;
  for (const auto& player : players) {
    if (player->lessonId().empty()) continue;
    pages.push_back(std::make_shared<ReturningPage>(io, port, player->lessonId()));
    pages.back()->start();
  }
  const auto settled = [&] {
    return std::all_of(pages.begin(), pages.end(),
                       [](const auto& page) { return page->failed() || page->back() != Clock::time_point{}; });
  };
  runUntil(io, settled, 20s);
  Clock::time_point last = started;
  std::size_t back = 0;
  for (const auto& page : pages) {
    if (page->back() == Clock::time_point{}) continue;
    ++back;
    last = std::max(last, page->back());
    page->stop();
  }
  runFor(io, 200ms);
  const double took = seconds(last - started);
  return {"resume of 200 lessons after SIGKILL", format("%.2f s", took),
          std::to_string(back) + " of " + std::to_string(pages.size()) + " pages back, from the new server's start",
          "< 2 s", back == pages.size() && back == players.size() && took < 2};
}

void concurrentFigures(const std::string& binary, const std::filesystem::path& drive, const TerminalFigures& terminal,
                       std::vector<Row>& table) {
  asio::io_context io;
  const unsigned short port = freePort();
  const auto state = drive.parent_path() / "state-class";
  std::string token;
  auto server = startServer(binary, drive, port, &token, {.state = state, .cores = {}});
  Tally tally;
  std::vector<std::shared_ptr<Student>> students;
  const auto add = [&](Student::Kind kind) {
    students.push_back(std::make_shared<Student>(io, port, kind, tally));
    students.back()->start(pupilAddress(students.size()));
  };

  add(Student::Kind::player);
  runUntil(io, [&] { return tally.onFirstItem >= 1; }, 20s);
  const long peakWithOne = server->peakResidentKib();

  for (int i = 1; i < concurrentLessons; ++i) add(Student::Kind::player);
  add(Student::Kind::probe);
  const bool allPlaying = runUntil(io, [&] { return tally.onFirstItem >= concurrentLessons + 1; }, 60s);
  runFor(io, 2s);

  for (const auto& student : students) student->measure(true);
  const double cpuBefore = server->cpuSeconds();
  const std::uintmax_t journalsBefore = journalBytes(state);
  const auto start = Clock::now();
  runFor(io, measured);
  const double took = seconds(Clock::now() - start);
  const double cpuRatio = (server->cpuSeconds() - cpuBefore) / took;
  const double journalRate = static_cast<double>(journalBytes(state) - journalsBefore) / took / concurrentLessons;
  for (const auto& student : students) student->measure(false);
  const long peakWithAll = server->peakResidentKib();
  std::vector<Row> wallRows;
  const std::vector<std::shared_ptr<Student>> players(students.begin(), students.begin() + concurrentLessons);
  wallFigures(io, port, token, *server, players, wallRows);
  for (const auto& student : students) student->stop();
  runFor(io, 500ms);

  const std::string playing = std::to_string(tally.onFirstItem - 1) + " of " + std::to_string(concurrentLessons) + " playing";
  // Against 200 real terminals in the part below; here with the journals' state folder on the bench's disk.
  table.push_back({"server CPU, 200 lessons at speed 3", format("%.1f %% of a core", cpuRatio * 100),
                   playing + ", journals on the bench's disk, any core", "< 25 %", allPlaying && cpuRatio < 0.25});
  table.push_back({"journal writes per playing lesson", format("%.2f KB/s", journalRate / 1024),
                   format("%.0f KB/s for the 200", journalRate * concurrentLessons / 1024), "< 2 KB/s",
                   allPlaying && journalRate < 2048});
  const double perLesson = static_cast<double>(peakWithAll - peakWithOne) / 1024 / (concurrentLessons);
  table.push_back({"peak memory per lesson beyond the first", format("%.2f MB", perLesson),
                   format("%.1f MB with one", static_cast<double>(peakWithOne) / 1024) +
                       format(", %.1f MB with 201", static_cast<double>(peakWithAll) / 1024),
                   "< 0.1 MB", allPlaying && perLesson < 0.1});
  const double p99 = percentile(tally.keyToScreenMs, 0.99);
  table.push_back({"key to screen change p99, 200 lessons", format("%.2f ms", p99),
                   format("p50 %.2f ms", percentile(tally.keyToScreenMs, 0.5)) +
                       format(", %.0f keys", static_cast<double>(tally.keyToScreenMs.size())),
                   "< 10 ms", !tally.keyToScreenMs.empty() && p99 < 10});
  const double perStep = tally.laneMessages ? static_cast<double>(tally.laneBytes) / static_cast<double>(tally.laneMessages) : 0;
  table.push_back({"bytes per lane step per lesson", format("%.1f bytes", perStep),
                   format("terminal %.1f bytes", terminal.bytesPerStep), "<= the terminal's",
                   tally.laneMessages > 0 && perStep <= terminal.bytesPerStep});
  table.insert(table.end(), wallRows.begin(), wallRows.end());
  server.reset();
  table.push_back(resumeFigure(io, binary, drive, port, state, players));
}

void growthFigures(const std::string& binary, const std::filesystem::path& drive, std::vector<Row>& table) {
  asio::io_context io;
  const unsigned short port = freePort();
  auto server = startServer(binary, drive, port);
  Tally tally;
  int started = 0;
  std::function<void()> next = [&] {
    if (started >= lessonsOneAfterAnother) return;
    ++started;
    std::make_shared<Student>(io, port, Student::Kind::brief, tally, [&] { next(); })->start(pupilAddress(started));
  };
  for (int i = 0; i < lessonsAtOnceInTheRow; ++i) next();
  runUntil(io, [&] { return tally.ended >= 100; }, 60s);
  const long afterHundred = residentKib(server->pid());
  const long peakAfterHundred = server->peakResidentKib();
  const auto start = Clock::now();
  const bool all = runUntil(io, [&] { return tally.ended >= lessonsOneAfterAnother; }, 240s);
  const double took = seconds(Clock::now() - start);
  runFor(io, 500ms);
  const long afterAll = residentKib(server->pid());
  const long peakAfterAll = server->peakResidentKib();
  const double grown = static_cast<double>(afterAll - afterHundred) / 1024;
  table.push_back({"memory growth, lesson 100 to 1000", format("%+.2f MB", grown),
                   format("resident %.1f MB", static_cast<double>(afterAll) / 1024) +
                       format(", peak %+.2f MB", static_cast<double>(peakAfterAll - peakAfterHundred) / 1024) +
                       format(", %.0f s", took),
                   "no growth (< 0.5 MB)", all && grown < 0.5});
}


// Connections held to the server from loopback addresses, on a thread of
// their own; a connect the server's full queue refuses is tried again a moment
// later. What a connection does once the server took it is the flood's own.
class Flood {
 public:
  struct Slot {
    Slot(asio::io_context& io, const std::string& address) : socket(io), retry(io), from(asio::ip::make_address(address), 0) {}
    tcp::socket socket;
    asio::steady_timer retry;
    tcp::endpoint from;
    char byte = 0;
  };
  // Called on the flood's thread.
  using Connected = std::function<void(Flood&, Slot&)>;

  // A connection from each of `from`, with a receive buffer of `receiveBuffer` bytes where given.
  Flood(unsigned short port, const std::vector<std::string>& from, Connected connected,
        std::optional<int> receiveBuffer = std::nullopt)
      : server_(asio::ip::make_address("127.0.0.1"), port), receiveBuffer_(receiveBuffer), connected_(std::move(connected)) {
    for (const std::string& address : from) slots_.push_back(std::make_unique<Slot>(io_, address));
    for (auto& slot : slots_) connect(*slot);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Flood() {
    io_.stop();
    thread_.join();
  }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  // Connections made in all, the first ones too.
  std::size_t connects() const { return connects_; }

  // Closes the slot's connection, if it has one, and makes it anew.
  void connect(Slot& slot) {
    beast::error_code error;
    slot.socket.close(error);
    slot.socket.open(tcp::v4(), error);
    if (receiveBuffer_) slot.socket.set_option(asio::socket_base::receive_buffer_size(*receiveBuffer_), error);
    slot.socket.bind(slot.from, error);
    slot.socket.async_connect(server_, [this, &slot](beast::error_code connected) {
      if (connected) return later(slot);
      ++connects_;
      connected_(*this, slot);
    });
  }

 private:
  void later(Slot& slot) {
    slot.retry.expires_after(10ms);
    slot.retry.async_wait([this, &slot](beast::error_code error) {
      if (!error) connect(slot);
    });
  }

  asio::io_context io_;
  tcp::endpoint server_;
  std::optional<int> receiveBuffer_;
  Connected connected_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::atomic<std::size_t> connects_ = 0;
  std::thread thread_;
};

// Idle connections held from one client address: each that the server closes
// is opened again at once, as a pupil's laptop would.
Flood idleFlood(unsigned short port, const std::string& from, std::size_t count) {
  return Flood(port, std::vector<std::string>(count, from), [](Flood& flood, Flood::Slot& slot) {
    // Never a byte: the read ends only when the server closes the connection.
    slot.socket.async_read_some(asio::buffer(&slot.byte, 1),
                                [&flood, &slot](beast::error_code, std::size_t) { flood.connect(slot); });
  });
}

// Connections that pipeline GET /page.js and never read a byte of the answers,
// with a small receive buffer, from `addresses` loopback addresses; one the
// server closes stays closed.
Flood slowReaderFlood(unsigned short port, int addresses, std::size_t count) {
  const auto asked = std::make_shared<std::string>();
  for (int i = 0; i < slowReaderRequests; ++i) *asked += "GET /page.js HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  std::vector<std::string> from;
  for (std::size_t i = 0; i < count; ++i) from.push_back("127.0.3." + std::to_string(1 + i % static_cast<std::size_t>(addresses)));
  return Flood(
      port, from,
      [asked](Flood&, Flood::Slot& slot) {
        // Never a read.
        asio::async_write(slot.socket, asio::buffer(*asked), [](beast::error_code, std::size_t) {});
      },
      slowReaderBuffer);
}

// A new page from the client address `from`: milliseconds from its connect to
// the news of its lesson, or nothing when none came within 10 s.
std::optional<double> newPageMs(unsigned short port, const std::string& from) {
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws(io);
  std::optional<double> took;
  const auto start = Clock::now();
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto& socket = beast::get_lowest_layer(ws).socket();
        socket.open(tcp::v4());
        socket.bind(tcp::endpoint(asio::ip::make_address(from), 0));
        co_await socket.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), asio::use_awaitable);
        ws.set_option(websocket::stream_base::decorator([port](websocket::request_type& request) {
          request.set(beast::http::field::origin, "http://127.0.0.1:" + std::to_string(port));
        }));
        co_await ws.async_handshake("127.0.0.1:" + std::to_string(port), "/lesson", asio::use_awaitable);
        ws.text(true);
        co_await ws.async_write(asio::buffer(std::string_view("new")), asio::use_awaitable);
        beast::flat_buffer buffer;
        for (;;) {
          co_await ws.async_read(buffer, asio::use_awaitable);
          const std::string message = beast::buffers_to_string(buffer.data());
          buffer.consume(buffer.size());
          if (ws.got_text() && message.starts_with(R"({"lesson":")")) {
            took = seconds(Clock::now() - start) * 1000;
            co_return;
          }
        }
      },
      asio::detached);
  io.run_for(10s);
  return took;
}

// The teacher's GET /teacher/lessons again and again, and new pages, each from an address of its own.
struct Answers {
  std::vector<double> teacherMs;
  std::vector<double> newPageMs;
};

Answers teacherAndNewPages(unsigned short port, const std::string& token, int round) {
  Answers answers;
  for (int i = 0; i < teacherRequests; ++i) {
    const auto asked = Clock::now();
    if (teacherGet(port, "/teacher/lessons", token).first == 200) answers.teacherMs.push_back(seconds(Clock::now() - asked) * 1000);
    if (i % (teacherRequests / newPages) == 0) {
      const auto page = newPageMs(port, "127.0.1." + std::to_string(1 + round * newPages + i / (teacherRequests / newPages)));
      if (page) answers.newPageMs.push_back(*page);
    }
  }
  return answers;
}

// The teacher and new pages without and then with idle connections held from one address.
void idleFloodFigures(const std::string& binary, const std::filesystem::path& drive, std::vector<Row>& table) {
  const unsigned short port = freePort();
  std::string token;
  auto server = startServer(binary, drive, port, &token, {.unitLimits = true, .state = {}, .cores = {}});
  const Answers quiet = teacherAndNewPages(port, token, 0);
  Answers flooded;
  double connectsPerSecond = 0;
  {
    const Flood flood = idleFlood(port, "127.0.0.2", idleFromOneAddress);
    const auto start = Clock::now();
    while (flood.connects() < idleFromOneAddress && Clock::now() - start < 30s) std::this_thread::sleep_for(10ms);
    const std::size_t connectsBefore = flood.connects();
    const auto measuring = Clock::now();
    flooded = teacherAndNewPages(port, token, 1);
    connectsPerSecond = static_cast<double>(flood.connects() - connectsBefore) / seconds(Clock::now() - measuring);
  }
  const auto most = [](const std::vector<double>& values) { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); };
  const auto answered = [](const std::vector<double>& values, int of) {
    return std::to_string(values.size()) + " of " + std::to_string(of);
  };
  const double p99 = percentile(flooded.teacherMs, 0.99);
  table.push_back({"teacher's lessons GET p99, 5 000 idle", format("%.2f ms", p99),
                   format("without them %.2f ms", percentile(quiet.teacherMs, 0.99)) + ", " +
                       answered(flooded.teacherMs, teacherRequests) + format(", %.0f reconnects/s", connectsPerSecond),
                   "< 50 ms", flooded.teacherMs.size() == teacherRequests && p99 < 50});
  const double slowest = most(flooded.newPageMs);
  table.push_back({"new page to its lesson, 5 000 idle", format("%.1f ms", slowest),
                   format("without them %.1f ms", most(quiet.newPageMs)) + ", " + answered(flooded.newPageMs, newPages) +
                       " pages, slowest",
                   "< 1 s", flooded.newPageMs.size() == newPages && slowest < 1000});
}

// The teacher and new pages while slow readers hold, from many addresses and
// from one, at 1 024 open files and at the unit's limit.
void slowReaderFigures(const std::string& binary, const std::filesystem::path& drive, std::vector<Row>& table) {
  const auto most = [](const std::vector<double>& values) { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); };
  int round = 2;
  for (const rlim_t openFiles : {rlim_t{1024}, unitLimitHere()}) {
    for (const int addresses : {slowReaderAddresses, 1}) {
      const unsigned short port = freePort();
      std::string token;
      auto server = startServer(binary, drive, port, &token, {.openFiles = openFiles, .maxLessons = 60, .state = {}, .cores = {}});
      const Answers quiet = teacherAndNewPages(port, token, round++);
      Answers flooded;
      {
        const Flood flood = slowReaderFlood(port, addresses, slowReaders);
        const auto start = Clock::now();
        while (flood.connects() < slowReaders && Clock::now() - start < 30s) std::this_thread::sleep_for(10ms);
        flooded = teacherAndNewPages(port, token, round++);
      }
      const std::string limit = format(", %.0f files", static_cast<double>(openFiles));
      const std::string from = format("%.0f from ", static_cast<double>(slowReaders)) + std::to_string(addresses) +
                               (addresses == 1 ? " address" : " addresses");
      const double teacher = most(flooded.teacherMs);
      table.push_back({"teacher's GET, slowest, slow readers" + limit, format("%.1f ms", teacher),
                       from + format(", p99 %.2f ms", percentile(flooded.teacherMs, 0.99)) +
                           format(", without them %.1f ms, ", most(quiet.teacherMs)) +
                           std::to_string(flooded.teacherMs.size()) + " of " + std::to_string(teacherRequests),
                       "< 1 s", flooded.teacherMs.size() == teacherRequests && teacher < 1000});
      const double page = most(flooded.newPageMs);
      table.push_back({"new page, slowest, slow readers" + limit, format("%.1f ms", page),
                       from + format(", without them %.1f ms, ", most(quiet.newPageMs)) +
                           std::to_string(flooded.newPageMs.size()) + " of " + std::to_string(newPages) + " pages",
                       "< 1 s", flooded.newPageMs.size() == newPages && page < 1000});
    }
  }
}

// 1 000 lessons at once under the service unit's limit of open files, with
// idle connections held from one address, stopped as systemd stops the
// server: every lesson's result file written at the same moment.
void unitLimitFigures(const std::string& binary, const std::filesystem::path& drive, std::vector<Row>& table) {
  std::filesystem::create_directories(drive / "USER_PRG" / "SCORES");
  asio::io_context io;
  const unsigned short port = freePort();
  auto server = startServer(binary, drive, port, nullptr, {.unitLimits = true, .maxLessons = lessonsAtTheUnitsLimits, .state = {}, .cores = {}});
  Tally tally;
  std::vector<std::shared_ptr<Student>> students;
  for (int i = 0; i < lessonsAtTheUnitsLimits; ++i) {
    // Names that give each student a file of their own: BAAA, BAAB, ...
    const std::string login = {'B', static_cast<char>('A' + i / 676), static_cast<char>('A' + i / 26 % 26),
                               static_cast<char>('A' + i % 26)};
    students.push_back(std::make_shared<Student>(io, port, Student::Kind::player, tally, std::function<void()>{}, login));
    students.back()->start(pupilAddress(static_cast<std::size_t>(i)));
  }
  const Flood flood = idleFlood(port, "127.0.0.2", idleFromOneAddress);
  const auto start = Clock::now();
  const bool allPlaying = runUntil(io, [&] { return tally.onFirstItem >= lessonsAtTheUnitsLimits; }, 120s);
  const double toPlay = seconds(Clock::now() - start);
  runFor(io, 5s);
  kill(server->pid(), SIGTERM);
  int lines = 0;
  while (lines < lessonsAtTheUnitsLimits && server->waitFor("its result was written to", 60s)) ++lines;
  const int status = server->finish(30s);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(drive / "USER_PRG" / "SCORES")) ++files;
  table.push_back({"result files, 1 000 lessons, unit limit", format("%.0f written", static_cast<double>(files)),
                   std::to_string(tally.onFirstItem) + " playing" + format(" after %.0f s", toPlay) + ", " +
                       std::to_string(lines) + " lines, exit " + std::to_string(status) + ", 5 000 idle, " +
                       std::to_string(unitLimitHere()) + " open files",
                   "all 1 000", allPlaying && files == lessonsAtTheUnitsLimits && lines == lessonsAtTheUnitsLimits && status == 0});
}
// The cores a setting names: "8-11" or "8,9,10,11".
std::vector<int> coresNamed(std::string text) {
  std::vector<int> cores;
  for (char& c : text) c = c == ',' ? ' ' : c;
  std::istringstream parts(text);
  for (std::string part; parts >> part;) {
    const auto dash = part.find('-');
    const int first = std::stoi(part.substr(0, dash));
    const int last = dash == std::string::npos ? first : std::stoi(part.substr(dash + 1));
    for (int core = first; core <= last; ++core) cores.push_back(core);
  }
  return cores;
}

// The cores this process may run on.
std::vector<int> allowedCores() {
  std::vector<int> cores;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return {};
  for (int core = 0; core < CPU_SETSIZE; ++core) {
    if (CPU_ISSET(core, &allowed)) cores.push_back(core);
  }
  return cores;
}

// The cores the server and its peer, the terminals, are pinned to, the same for both:
// VELMORA_BENCH_CORES ("8-11" or "8,9,10,11"), else the last four this bench may use.
// The simulated students run on the others.
std::vector<int> peerCores() {
  if (const char* given = std::getenv("VELMORA_BENCH_CORES")) return coresNamed(given);
  const std::vector<int> cores = allowedCores();
  if (cores.size() < 6) return {};
  return {cores.end() - 4, cores.end()};
}

// Where the ramp runs: the server on cores of its own, the simulated students on
// the others, and the probe, whose keys are timed, alone on one of those, so
// that a key's time is the server's and not a busy student thread's turn.
struct RampCores {
  std::vector<int> server;
  std::vector<int> students;
  std::vector<int> probe;
};

// VELMORA_BENCH_RAMP_CORES names the server's, else it has two thirds of them; the students have the rest.
RampCores rampCores(const std::vector<int>& allowed) {
  RampCores cores;
  if (const char* given = std::getenv("VELMORA_BENCH_RAMP_CORES")) {
    cores.server = coresNamed(given);
  } else if (allowed.size() >= 6) {
    cores.server.assign(allowed.end() - static_cast<std::ptrdiff_t>(allowed.size() * 2 / 3), allowed.end());
  }
  for (const int core : allowed) {
    if (std::find(cores.server.begin(), cores.server.end(), core) == cores.server.end()) cores.students.push_back(core);
  }
  if (cores.students.size() >= 2) {
    cores.probe = {cores.students.front()};
    cores.students.erase(cores.students.begin());
  }
  return cores;
}

// The calling thread on `cores` alone; any of the process's when none.
void pinThisThread(const std::vector<int>& cores) {
  if (cores.empty()) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int core : cores) CPU_SET(core, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// What this process has spent on the CPU so far, every thread of it.
double ownCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto of = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return of(usage.ru_utime) + of(usage.ru_stime);
}

std::string coresText(const std::vector<int>& cores) {
  if (cores.empty()) return "any core";
  std::string text = "cores ";
  for (std::size_t i = 0; i < cores.size(); ++i) text += (i ? "," : "") + std::to_string(cores[i]);
  return text;
}

// The bench's own students keep off the peers' cores.
void keepOffCores(const std::vector<int>& cores) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (cores.empty() || sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  for (const int core : cores) CPU_CLR(core, &allowed);
  if (CPU_COUNT(&allowed) > 0) sched_setaffinity(0, sizeof allowed, &allowed);
}

// One student at the terminal program in a pseudo-terminal of its own, playing
// the web students' key script: the same registration, "SX" a second after each
// question shows, Enter at the feedback (again while nothing comes), and the
// bonus games' keys. It reads the terminal's output for the prompts.
class TerminalStudent : public std::enable_shared_from_this<TerminalStudent> {
 public:
  TerminalStudent(asio::io_context& io, const std::string& binary, const std::filesystem::path& drive,
                  const std::vector<int>& cores, Tally& tally)
      : child_(bench::startInPty({binary, "--drive", "M=" + drive.string()}, 30, 80, cores)),
        output_(io, child_.master),
        timer_(io),
        tick_(io),
        tally_(tally) {}
  ~TerminalStudent() {
    kill(child_.pid, SIGKILL);
    waitpid(child_.pid, nullptr, 0);
  }

  void start() {
    read();
    tick();
  }
  void stop() {
    beast::error_code ignored;
    tick_.cancel();
    timer_.cancel();
    output_.close(ignored);
  }
  // Its time on a CPU so far, to the nanosecond.
  double cpuSeconds() const { return threadCpuSeconds(child_.pid); }

 private:
  enum class Prompt { registering, question, feedback, shooting, other };

  void read() {
    output_.async_read_some(asio::buffer(buffer_), [self = shared_from_this()](beast::error_code error, std::size_t n) {
      if (error) return;
      self->onOutput(std::string_view(self->buffer_.data(), n));
      self->read();
    });
  }

  void tick() {
    tick_.expires_after(150ms);
    tick_.async_wait([self = shared_from_this()](beast::error_code error) {
      if (error) return;
      self->react();
      self->tick();
    });
  }

  void send(std::string_view keys) {
    beast::error_code ignored;
    asio::write(output_, asio::buffer(keys), ignored);
  }

  // The latest of the prompts in this piece of output (with the end of the one before, a prompt may straddle them).
  void onOutput(std::string_view chunk) {
    window_ = window_.substr(window_.size() > carried ? window_.size() - carried : 0);
    window_.append(chunk);
    outputSinceEnter_ = true;
    if (prompt_ == Prompt::registering) return registration();
    std::size_t latest = 0;
    std::string_view found;
    for (const std::string_view text : {std::string_view("Q=UP"), std::string_view("PRESS ENTER/RETURN"),
                                        std::string_view("PRESS ANY KEY TO START"), std::string_view("RETURN TO GO AGAIN"),
                                        std::string_view("SHOTS LEFT =")}) {
      const auto at = window_.rfind(text);
      if (at != std::string::npos && at + 1 > latest) {
        latest = at + 1;
        found = text;
      }
    }
    if (found.empty()) return;
    // Not seen again from the part carried over.
    window_.erase(0, latest - 1 + found.size());
    if (found == "Q=UP") return question();
    if (found == "PRESS ENTER/RETURN") {
      prompt_ = Prompt::feedback;
      return enter();
    }
    prompt_ = found == "SHOTS LEFT =" ? Prompt::shooting : Prompt::other;
    if (found == "PRESS ANY KEY TO START") send(" ");
    if (found == "RETURN TO GO AGAIN") send("\r");
  }

  void registration() {
    static constexpr std::pair<std::string_view, std::string_view> steps[] = {
        {"CAPS LOCK ON", "x"},   {"PRESS S TO START", "S"}, {"LOGIN NAME", "BENCH\r"},
        {"CLASS SECTION", "OPA\r"}, {"DIRECTIONS:", "C"},      {"CHOOSE A SPEED", "3"}};
    while (step_ < std::size(steps)) {
      const auto at = window_.find(steps[step_].first);
      if (at == std::string::npos) return;
      window_.erase(0, at + steps[step_].first.size());
      send(steps[step_++].second);
    }
    const auto at = window_.find("Q=UP");
    if (at == std::string::npos) return;
    window_.erase(0, at + 4);
    ++tally_.onFirstItem;
    question();
  }

  void question() {
    prompt_ = Prompt::question;
    if (answering_) return;
    answering_ = true;
    timer_.expires_after(thinking);
    timer_.async_wait([self = shared_from_this()](beast::error_code error) {
      if (error) return;
      self->answering_ = false;
      self->send("SX");
    });
  }

  void enter() {
    lastKey_ = Clock::now();
    outputSinceEnter_ = false;
    send("\r");
  }

  // The feedback discards keys typed before it waits: Enter goes again until the next question draws.
  void react() {
    const auto now = Clock::now();
    if (prompt_ == Prompt::feedback) {
      if (outputSinceEnter_) return question();
      if (now - lastKey_ > 300ms) enter();
    } else if (prompt_ == Prompt::shooting && now - lastKey_ > 400ms) {
      lastKey_ = now;
      send("A");
    }
  }

  static constexpr std::size_t carried = 32;

  bench::PtyChild child_;
  asio::posix::stream_descriptor output_;
  asio::steady_timer timer_;
  asio::steady_timer tick_;
  Tally& tally_;
  std::array<char, 8192> buffer_{};
  std::string window_;
  Prompt prompt_ = Prompt::registering;
  std::size_t step_ = 0;
  bool answering_ = false;
  bool outputSinceEnter_ = false;
  Clock::time_point lastKey_{};
};

constexpr int peerCounts[] = {50, 200, 1000};
constexpr auto peerWindow = 8s;

// What N lessons cost the server, and what N terminal programs cost, the same students playing the same keys on the same cores.
struct PeerFigures {
  int lessons = 0;
  double server = 0;
  double terminals = 0;
  int serverPlaying = 0;
  int terminalsPlaying = 0;
};

PeerFigures peerFigures(const std::string& serveBinary, const std::string& terminalBinary, const std::filesystem::path& drive,
                        const std::vector<int>& cores, int lessons) {
  PeerFigures figures{.lessons = lessons};
  {
    asio::io_context io;
    const unsigned short port = freePort();
    auto server = startServer(serveBinary, drive, port, nullptr, {.maxLessons = lessons + 10, .state = {}, .cores = cores});
    Tally tally;
    std::vector<std::shared_ptr<Student>> students;
    for (int i = 0; i < lessons; ++i) {
      students.push_back(std::make_shared<Student>(io, port, Student::Kind::player, tally));
      students.back()->start(pupilAddress(static_cast<std::size_t>(i)));
    }
    runUntil(io, [&] { return tally.onFirstItem >= lessons; }, 120s);
    runFor(io, 2s);
    const double before = server->cpuSeconds();
    const auto start = Clock::now();
    runFor(io, peerWindow);
    figures.server = (server->cpuSeconds() - before) / seconds(Clock::now() - start);
    figures.serverPlaying = tally.onFirstItem;
    for (const auto& student : students) student->stop();
    runFor(io, 300ms);
  }
  asio::io_context io;
  Tally tally;
  std::vector<std::shared_ptr<TerminalStudent>> terminals;
  for (int i = 0; i < lessons; ++i) {
    terminals.push_back(std::make_shared<TerminalStudent>(io, terminalBinary, drive, cores, tally));
    terminals.back()->start();
  }
  runUntil(io, [&] { return tally.onFirstItem >= lessons; }, 120s);
  runFor(io, 2s);
  const auto cpu = [&] {
    double sum = 0;
    for (const auto& terminal : terminals) sum += terminal->cpuSeconds();
    return sum;
  };
  const double before = cpu();
  const auto start = Clock::now();
  runFor(io, peerWindow);
  figures.terminals = (cpu() - before) / seconds(Clock::now() - start);
  figures.terminalsPlaying = tally.onFirstItem;
  for (const auto& terminal : terminals) terminal->stop();
  runFor(io, 100ms);
  return figures;
}

void peersFigures(const std::string& serveBinary, const std::string& terminalBinary, const std::filesystem::path& drive,
                  const std::vector<int>& cores, std::vector<Row>& table) {
  for (const int lessons : peerCounts) {
    const PeerFigures figures = peerFigures(serveBinary, terminalBinary, drive, cores, lessons);
    const double ratio = figures.terminals > 0 ? figures.server / figures.terminals : 1;
    const bool all = figures.serverPlaying >= lessons && figures.terminalsPlaying >= lessons;
    const std::string n = std::to_string(lessons);
    const std::string against = format("server %.1f %% of a core, ", figures.server * 100) + n + " terminals " +
                                format("%.1f %%; ", figures.terminals * 100) + std::to_string(figures.serverPlaying) + " and " +
                                std::to_string(figures.terminalsPlaying) + " playing, " + coresText(cores);
    if (lessons == 1000) {
      table.push_back({"server CPU, 1 000 lessons, against 1 000 terminals", format("%.1f %% of a core", figures.server * 100),
                       format("%.2f of the terminals' ", ratio) + format("%.1f %%; ", figures.terminals * 100) +
                           std::to_string(figures.serverPlaying) + " and " + std::to_string(figures.terminalsPlaying) +
                           " playing, " + coresText(cores),
                       "< 15 % of a core", all && figures.server < 0.15});
    } else {
      const double goal = lessons <= 50 ? 0.5 : 0.3;
      table.push_back({"server CPU / terminals' CPU, " + n + " lessons", format("%.2f", ratio), against,
                       format("<= %.1f", goal), all && ratio <= goal});
    }
  }
}

// Students of the ramp, spread over threads of the bench's own, one for each of their cores.
class StudentThreads {
 public:
  explicit StudentThreads(const std::vector<int>& cores) {
    for (std::size_t i = 0; i < std::max<std::size_t>(cores.size(), 1); ++i) {
      auto io = std::make_unique<asio::io_context>(1);
      guards_.push_back(asio::make_work_guard(*io));
      ios_.push_back(std::move(io));
    }
    for (std::size_t i = 0; i < ios_.size(); ++i) {
      threads_.emplace_back([&context = *ios_[i], core = cores.empty() ? std::vector<int>{} : std::vector<int>{cores[i]}] {
        pinThisThread(core);
        context.run();
      });
    }
  }
  ~StudentThreads() {
    for (auto& io : ios_) io->stop();
    for (auto& thread : threads_) thread.join();
  }
  StudentThreads(const StudentThreads&) = delete;
  StudentThreads& operator=(const StudentThreads&) = delete;
  asio::io_context& next() { return *ios_[next_++ % ios_.size()]; }

 private:
  std::vector<std::unique_ptr<asio::io_context>> ios_;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards_;
  std::vector<std::thread> threads_;
  std::size_t next_ = 0;
};

constexpr int rampTop = 10000;
constexpr int rampStep = 1000;
constexpr auto rampProbeWindow = 5s;

// More and more lessons on one server, with a thread for each of its cores, until a key typed at a
// login prompt takes 10 ms or more to show at its p99, or the open files allow no more. Each step
// is said on the way, with what the server and the students spent of their cores meanwhile. The
// journals are in `state`: beside the drive, on this machine's disk, or in memory, where their
// syncs cost nothing.
void rampFigures(const std::string& binary, const std::filesystem::path& drive, const RampCores& cores,
                 const std::filesystem::path& state, const std::string& where, std::vector<Row>& table) {
  const std::size_t serverThreads = cores.server.empty() ? std::thread::hardware_concurrency() : cores.server.size();
  // The lessons on the server, the probe's among them.
  const int allowed = static_cast<int>(serve::budgetFor(unitLimitHere(), 32, rampTop, serverThreads).lessons);
  const int top = std::min(rampTop, allowed);
  const unsigned short port = freePort();
  auto server =
      startServer(binary, drive, port, nullptr, {.unitLimits = true, .maxLessons = rampTop, .state = state, .cores = cores.server});
  std::fprintf(stderr, "ramp, journals %s:\n", where.c_str());
  Tally tally;
  Tally probed;
  std::vector<std::shared_ptr<Student>> students;
  std::shared_ptr<Student> probe;
  int held = 0;
  double heldP99 = 0;
  std::string last;
  {
    StudentThreads threads(cores.students);
    StudentThreads probeThread(cores.probe);
    probe = std::make_shared<Student>(probeThread.next(), port, Student::Kind::probe, probed);
    asio::post(probe->executor(), [probe] { probe->start(pupilAddress(rampTop + 1)); });
    const auto probing = [&] { return probed.onFirstItem.load() >= 1; };
    for (const auto until = Clock::now() + 20s; !probing() && Clock::now() < until;) std::this_thread::sleep_for(20ms);
    for (int target = std::min(rampStep, top); probing() && held < top; target = std::min(target + rampStep, top)) {
      while (static_cast<int>(students.size()) < target - 1) {
        auto& io = threads.next();
        students.push_back(std::make_shared<Student>(io, port, Student::Kind::player, tally));
        asio::post(io, [student = students.back(), n = students.size()] { student->start(pupilAddress(n)); });
      }
      const auto until = Clock::now() + 120s;
      while (tally.onFirstItem < target - 1 && Clock::now() < until) std::this_thread::sleep_for(50ms);
      if (tally.onFirstItem < target - 1) {
        last = std::to_string(tally.onFirstItem + 1) + " of " + std::to_string(target) + " playing";
        break;
      }
      // The newcomers' registrations are over, their lessons on their items.
      std::this_thread::sleep_for(3s);
      std::promise<std::vector<double>> keys;
      const double serverBefore = server->cpuSeconds();
      const double studentsBefore = ownCpuSeconds();
      const std::uint64_t writtenBefore = writtenToDisk(server->pid());
      const auto start = Clock::now();
      probe->measure(true);
      std::this_thread::sleep_for(rampProbeWindow);
      probe->measure(false);
      const double window = seconds(Clock::now() - start);
      const double serverCores = (server->cpuSeconds() - serverBefore) / window;
      const double studentCores = (ownCpuSeconds() - studentsBefore) / window;
      const double diskMbPerSecond = static_cast<double>(writtenToDisk(server->pid()) - writtenBefore) / window / 1e6;
      asio::post(probe->executor(), [&] { keys.set_value(std::exchange(probed.keyToScreenMs, {})); });
      const std::vector<double> times = keys.get_future().get();
      const double p99 = percentile(times, 0.99);
      last = std::to_string(target) + format(": p99 %.2f ms", p99) + format(" of %.0f keys", static_cast<double>(times.size()));
      std::fprintf(stderr,
                   "ramp: %d lessons, key to screen p50 %.2f ms, p99 %.2f ms, most %.2f ms of %zu keys; server %.1f cores, "
                   "%.1f MB/s to disk; students %.1f cores\n",
                   target, percentile(times, 0.5), p99, percentile(times, 1.0), times.size(), serverCores, diskMbPerSecond,
                   studentCores);
      if (times.empty() || p99 >= 10) break;
      held = target;
      heldP99 = p99;
    }
    for (const auto& student : students) asio::post(student->executor(), [student] { student->stop(); });
    asio::post(probe->executor(), [probe] { probe->stop(); });
    std::this_thread::sleep_for(500ms);
    // Before their threads' networks go.
    students.clear();
    probe.reset();
  }
  table.push_back({"most lessons, key to screen p99 < 10 ms, journals " + where, std::to_string(held) + " lessons",
                   format("p99 %.2f ms there", heldP99) + "; last step " + last + "; server on " + coresText(cores.server) +
                       ", students on " + coresText(cores.students) + ", the probe on " + coresText(cores.probe) +
                       "; open files allow " + std::to_string(allowed),
                   "10 000", held >= rampTop});
}

// A folder of the bench's own outside its scratch folder, removed with all it holds.
struct RemovedAfter {
  std::filesystem::path path;
  ~RemovedAfter() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// Thousands of connections of its own, as the pages and the idle ones.
void raiseOwnLimitOfOpenFiles() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

// velmora-serve-bench SERVE VELMORA [PART...]: every part, or those named.
int main(int argc, char** argv) {
  const std::string serveBinary = argc > 1 ? argv[1] : "build/velmora-serve";
  const std::string terminalBinary = argc > 2 ? argv[2] : "build/velmora";
  const std::set<std::string> named(argv + std::min(argc, 3), argv + argc);
  const velmora_test::ScratchFolder scratch("velmora-serve-bench");
  const auto& root = scratch.path();
  const auto drive = root / "M";
  std::filesystem::create_directories(drive / "USER_PRG" / "SCORES");
  raiseOwnLimitOfOpenFiles();
  const std::vector<int> allowed = allowedCores();
  const std::vector<int> cores = peerCores();
  keepOffCores(cores);

  std::vector<Row> table;
  const std::pair<const char*, std::function<void()>> parts[] = {
      {"classroom", [&] { concurrentFigures(serveBinary, drive, terminalFigures(terminalBinary, drive), table); }},
      {"peers", [&] { peersFigures(serveBinary, terminalBinary, drive, cores, table); }},
      {"ramp",
       [&] {
         rampFigures(serveBinary, drive, rampCores(allowed), root / "ramp-state", "on disk", table);
         // The same without the disk's part: what the server itself holds.
         const RemovedAfter memory{"/dev/shm/velmora-ramp-" + std::to_string(getpid())};
         std::error_code failed;
         // The server's own, as a state folder must be.
         if (std::filesystem::create_directory(memory.path, failed) && chmod(memory.path.c_str(), 0700) == 0)
           rampFigures(serveBinary, drive, rampCores(allowed), memory.path, "in tmpfs", table);
       }},
      {"growth", [&] { growthFigures(serveBinary, drive, table); }},
      {"report", [&] { reportFigures(serveBinary, root / "report", table); }},
      {"slow-readers", [&] { slowReaderFigures(serveBinary, drive, table); }},
      {"limits",
       [&] {
         idleFloodFigures(serveBinary, drive, table);
         unitLimitFigures(serveBinary, root / "unit" / "M", table);
       }},
  };
  try {
    for (const auto& [name, run] : parts) {
      if (named.empty() || named.contains(name)) run();
    }
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "velmora-serve-bench: %s\n", failure.what());
  }

  bench::printTable(table, 64);
  return 0;
}
