#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "console/web/browser_keys.h"
#include "serve/lessons/lesson_hall.h"
#include "serve/lessons/lesson_keys.h"
#include "serve/net/client_address.h"
#include "serve/net/page_protocol.h"
#include "serve/net/server_state.h"
#include "serve/net/socket_outbox.h"

namespace serve {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using namespace std::chrono_literals;

// A page that answers no ping for this long has gone: its lesson waits for the grace period.
constexpr auto pageSilence = 30s;
// Far more than a page that reads has on its way (a whole screen is a few kilobytes): one that lets
// this much pile up has stopped reading and is closed as a page gone.
constexpr std::size_t unreadBytesAtMost = 256 * 1024;

// The network's end of one page, reached from its lesson's turns in the hall through a link.
class PageSession {
 public:
  virtual ~PageSession() = default;
  virtual void wakeUp() = 0;
  virtual void replaced() = 0;
};

class SocketLink final : public console::web::PageLink {
 public:
  explicit SocketLink(std::weak_ptr<PageSession> session) : session_(std::move(session)) {}
  void wake() override {
    if (const auto session = session_.lock()) session->wakeUp();
  }
  void replaced() {
    if (const auto session = session_.lock()) session->replaced();
  }

 private:
  std::weak_ptr<PageSession> session_;
};

// A page's WebSocket: the first message, within its time, says "new" or "attach ID", with the
// page's seat if it has one; then each message is one key as the browser names it. A page that
// comes back to its lesson names it in its upgrade instead, and has it at once: it never waits
// among the connections of its address, so a whole class behind one address comes back together,
// and it is bounded all the same, as each lesson has one page at a time. The lesson's
// screen goes back as binary messages, news of the run as JSON text, the teacher's take-over among it.
template <class Stream>
class LessonSocket final : public PageSession, public AfterTurns, public std::enable_shared_from_this<LessonSocket<Stream>> {
 public:
  LessonSocket(Stream stream, std::shared_ptr<State> state, ConnectionSlot slot)
      : ws_(std::move(stream)), helloTimer_(ws_.get_executor()), state_(std::move(state)), slot_(std::move(slot)) {}

  void accept(Request request) {
    client_ = clientOf(request);
    slot_.closeWith(this->weak_from_this(), ws_.get_executor());
    const OfferedProtocols offered = readOfferedProtocols(request);
    named_ = namedLesson(offered);
    std::string chosen(named_.lesson ? namedProtocol : offered.hello ? helloProtocol : std::string_view());
    if (!named_.lesson) {
      // Until its first message, the socket only waits, and may be closed to make room.
      slot_.waiting();
      helloTimer_.expires_after(state_->settings.limits.firstMessage);
      helloTimer_.async_wait([self = this->shared_from_this()](beast::error_code error) {
        if (!error && !self->lesson_) self->closeToMakeRoom();
      });
    }
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = state_->settings.limits.handshake;
    timeouts.idle_timeout = pageSilence;
    timeouts.keep_alive_pings = true;
    ws_.set_option(timeouts);
    ws_.set_option(websocket::stream_base::decorator([chosen = std::move(chosen)](websocket::response_type& response) {
      response.set(http::field::server, serverName);
      if (!chosen.empty()) response.set(http::field::sec_websocket_protocol, chosen);
    }));
    ws_.read_message_max(state_->settings.limits.messageBytes);
    ws_.async_accept(request, [self = this->shared_from_this()](beast::error_code error) {
      if (error) return;
      if (auto named = std::exchange(self->named_, {}); named.lesson) self->take(std::move(named));
      if (!self->closed_) self->read();
    });
  }

  // A lesson on the socket's own thread (where a page's lesson opens) has its
  // changes written once its thread's lessons have had their turn; one on
  // another thread (a page that came back on another) posts them.
  void wakeUp() override {
    if (state_->hall.isHere(slot_.thread())) {
      if (std::exchange(flushDue_, true)) return;
      LessonHall::afterTurns(this->shared_from_this());
      return;
    }
    if (wakeQueued_.exchange(true)) return;
    asio::post(ws_.get_executor(), [self = this->shared_from_this()] {
      self->wakeQueued_ = false;
      self->flush();
    });
  }

  void afterTurns() override {
    flushDue_ = false;
    flush();
  }

  void closeToMakeRoom() {
    if (lesson_ && !replaced_) return;
    closed_ = true;
    helloTimer_.cancel();
    beast::get_lowest_layer(ws_).close();
  }

  void replaced() override {
    asio::post(ws_.get_executor(), [self = this->shared_from_this()] {
      self->replaced_ = true;
      // It only says so and closes, with room made first: a client cannot hold one working connection
      // for each time it names its lesson.
      self->slot_.waiting();
      self->say(replacedNews());
      self->closeAfterWrites_ = true;
      self->writeNext();
    });
  }

 private:
  // A lesson, where a page is and which device it is on, as the device's digest.
  struct Taken {
    std::shared_ptr<ServedLesson> lesson;
    LessonPlace place;
  };

  // The device's token goes no further than this: the lesson keeps its digest.
  static std::string digestOf(const std::string& token) { return token.empty() ? std::string() : deviceDigest(token); }

  // A lesson of this classroom that this page may come back to: running, and on the page's device.
  static bool mayTake(const std::shared_ptr<ServedLesson>& lesson, const std::string& device) {
    // One whose page went before a student registered in it is ending already; one of another device is
    // none of this page's.
    return lesson && !lesson->console().abandoned() && lesson->mayAttachFrom(device);
  }

  // The lesson the upgrade names when the server holds it for this page's device; any other name,
  // an id guessed or one of another device, gets the socket nothing more than a nameless one has.
  Taken namedLesson(const OfferedProtocols& offered) const {
    if (!offered.named || offered.lessonId.empty()) return {};
    const std::string device = digestOf(offered.device);
    auto lesson = state_->registry.findNamed(offered.lessonId);
    if (!mayTake(lesson, device)) return {};
    return {std::move(lesson), {offered.seat, client_, device}};
  }

  void read() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code error, std::size_t) {
      self->onRead(error);
    });
  }

  void onRead(beast::error_code error) {
    if (error) return gone();
    const std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    if (!ws_.got_text()) say(refusalNews("not a keystroke"));
    else if (!lesson_) hello(text);
    else key(text);
    writeNext();
    if (!closed_) read();
  }

  void hello(const std::string& text) {
    const std::optional<PageHello> hello = readPageHello(text);
    if (!hello) return refuse(refusalNews("no lesson"));
    const std::string device = digestOf(hello->device);
    std::shared_ptr<ServedLesson> lesson;
    switch (hello->word) {
      case PageHello::Word::ask: {
        const auto waiting = device.empty() ? nullptr : state_->registry.waitingFor(device);
        const LessonSnapshot snapshot = waiting ? waiting->snapshot() : LessonSnapshot{};
        return refuse(waitingNews(waiting ? &snapshot : nullptr));
      }
      case PageHello::Word::resume:
        lesson = device.empty() ? nullptr : state_->registry.waitingFor(device);
        if (!lesson) return refuse(refusalNews("unknown lesson"));
        break;
      case PageHello::Word::attach:
        lesson = state_->registry.findNamed(*hello->attachId);
        if (!mayTake(lesson, device)) return refuse(refusalNews("unknown lesson"));
        break;
      case PageHello::Word::replace:
        if (const auto waiting = device.empty() ? nullptr : state_->registry.waitingFor(device)) waiting->stop();
        [[fallthrough]];
      case PageHello::Word::newLesson: {
        const auto opened =
            state_->registry.open(slot_.address(), state_->settings.limits.newLessonsPerAddress, hello->seat);
        if (opened.refusal == LessonRegistry::Refusal::full) return refuse(refusalNews("full"));
        if (opened.refusal == LessonRegistry::Refusal::tooManyNew) return refuse(refusalNews("too many new lessons"));
        lesson = opened.lesson;
        break;
      }
    }
    take({std::move(lesson), {hello->seat, client_, device}});
  }

  void take(Taken taken) {
    lesson_ = std::move(taken.lesson);
    helloTimer_.cancel();
    slot_.working();
    lesson_->placeAt(std::move(taken.place));
    link_ = std::make_shared<SocketLink>(this->weak_from_this());
    say(lessonNews(lesson_->id()));
    if (const auto previous = lesson_->console().attach(link_)) static_cast<SocketLink&>(*previous).replaced();
    flush();
  }

  // The student's machine as the tile names it: behind a trusted proxy, the one it forwarded.
  std::string clientOf(const Request& request) {
    beast::error_code error;
    const auto peer = beast::get_lowest_layer(ws_).socket().remote_endpoint(error);
    if (error) return {};
    return plainAddress(clientAddress(peer.address(), request, state_->settings.trustedProxies)).to_string();
  }

  void key(const std::string& name) {
    // Another page has the lesson now: this one's last keys are none of it.
    if (replaced_) return;
    // The teacher has the keyboard, or has paused the class: the student's keys are not typed, now or later.
    if (lesson_->keyboardHeld() || lesson_->console().pause().paused) return;
    const console::web::BrowserKey typed = console::web::browserKey(name);
    switch (typed.kind) {
      case console::web::BrowserKey::Kind::keystroke: deliverKey(*lesson_, typed); break;
      case console::web::BrowserKey::Kind::noLetter: send(console::web::beepMessage(), true); break;
      case console::web::BrowserKey::Kind::notAKey: say(refusalNews("not a keystroke")); break;
    }
  }

  void refuse(const std::string& why) {
    say(why);
    closeAfterWrites_ = true;
  }

  void say(const std::string& json) { send(json, false); }
  void send(std::string_view bytes, bool binary) {
    if (closed_) return;
    outbox_.push(bytes, binary);
    closeIfUnread();
  }
  // A screen's message, taken from the lesson's catch-up with no copy: the room it leaves is used for the next.
  void sendTaken(std::string& bytes) {
    if (closed_) return;
    outbox_.take(bytes, true);
    closeIfUnread();
  }
  void closeIfUnread() {
    if (outbox_.bytes() <= unreadBytesAtMost) return;
    gone();
    beast::get_lowest_layer(ws_).close();
  }

  void flush() {
    if (closed_ || !lesson_ || replaced_) return;
    // While the page has not taken the last changes, the next ones wait in the lesson: they go together
    // once it has, so a page that reads slowly gets fewer messages, never a growing queue.
    if (outbox_.writing()) {
      behind_ = true;
      return;
    }
    const console::web::WebBackend::PageNews news = lesson_->console().news(view_, news_);
    for (std::size_t i = 0; i < news.messages; ++i) sendTaken(news_[i]);
    const ServedLesson::PageFacts facts = lesson_->pageFacts();
    if (facts.keyboardHeld != heldTold_) {
      heldTold_ = facts.keyboardHeld;
      say(takenOverNews(facts.keyboardHeld));
    }
    tellPauseAndPace(news.pause, news.pace);
    if (!endingSent_ && facts.ending) {
      endingSent_ = true;
      say(endingNews(*facts.ending));
      closeAfterWrites_ = true;
    }
    writeNext();
  }

  // A page hears of the class's pause, and of its pace once it is not the normal one, when they change.
  void tellPauseAndPace(const console::web::WebBackend::Pause& pause, int pace) {
    std::optional<long long> secondsLeft;
    // Rounded up: a pause with a second left to go still says 1.
    if (pause.left) secondsLeft = (pause.left->count() + 999) / 1000;
    if (pause.version != pauseTold_) {
      pauseTold_ = pause.version;
      say(pauseNews(pause.paused, secondsLeft));
    }
    if (pace != paceTold_) {
      paceTold_ = pace;
      say(paceNews(pace));
    }
  }

  void writeNext() {
    if (closed_ || outbox_.writing()) return;
    if (outbox_.empty()) {
      if (closeAfterWrites_) close();
      return;
    }
    outbox_.writeFirst(ws_, [self = this->shared_from_this()](beast::error_code error) {
      if (error) return self->gone();
      if (std::exchange(self->behind_, false) && self->lesson_ && !self->replaced_) return self->flush();
      self->writeNext();
    });
  }

  void close() {
    gone();
    ws_.async_close(websocket::close_code::normal, [self = this->shared_from_this()](beast::error_code) {});
  }

  // The page has gone, or is going: its lesson waits for it for the grace period,
  // unless no student has registered in it.
  void gone() {
    closed_ = true;
    helloTimer_.cancel();
    if (lesson_ && link_) lesson_->console().detach(link_.get());
  }

  websocket::stream<Stream> ws_;
  asio::steady_timer helloTimer_;
  beast::flat_buffer buffer_;
  std::shared_ptr<State> state_;
  ConnectionSlot slot_;
  std::string client_;
  std::shared_ptr<ServedLesson> lesson_;
  // The lesson the upgrade named, until the upgrade is done.
  Taken named_;
  std::shared_ptr<SocketLink> link_;
  console::web::PageView view_;
  // Kept from one catch-up to the next, so that its room is not asked for again each step.
  std::vector<std::string> news_;
  SocketOutbox outbox_;
  std::atomic<bool> wakeQueued_ = false;
  bool flushDue_ = false;
  // Changes came while a write was on its way.
  bool behind_ = false;
  bool closeAfterWrites_ = false;
  bool closed_ = false;
  bool endingSent_ = false;
  bool replaced_ = false;
  bool heldTold_ = false;
  std::uint64_t pauseTold_ = 0;
  int paceTold_ = 1;
};

}  // namespace

void acceptLessonSocket(PlainStream stream, std::shared_ptr<State> state, ConnectionSlot slot, Request request) {
  std::make_shared<LessonSocket<PlainStream>>(std::move(stream), std::move(state), std::move(slot))->accept(std::move(request));
}

void acceptLessonSocket(TlsStream stream, std::shared_ptr<State> state, ConnectionSlot slot, Request request) {
  std::make_shared<LessonSocket<TlsStream>>(std::move(stream), std::move(state), std::move(slot))->accept(std::move(request));
}

}  // namespace serve
