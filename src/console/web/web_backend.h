#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/host/host_clock.h"
#include "console/lesson_clock.h"
#include "console/web/screen_message.h"

namespace console::web {

// The network side of one page: told when the lesson has something new for it.
class PageLink {
 public:
  virtual ~PageLink() = default;
  // Called on the lesson's thread; must not block and must not call back in.
  virtual void wake() = 0;
};

// How the lesson's side sleeps until its deadline or until the network's side has
// news for it. By default the lesson has a thread of its own to sleep on; a
// server's lessons may take turns on shared threads instead.
class WaitSignal {
 public:
  using Deadline = std::optional<std::chrono::steady_clock::time_point>;
  virtual ~WaitSignal() = default;
  // Unlocks `lock` while it sleeps; may return early, also by up to earliness() before the deadline.
  virtual void waitUntil(std::unique_lock<std::mutex>& lock, Deadline deadline) = 0;
  virtual void notifyAll() = 0;
  // A lesson this near its deadline has reached it.
  virtual std::chrono::nanoseconds earliness() const { return {}; }
};

// A thread's own sleep: a condition variable.
std::unique_ptr<WaitSignal> threadWaitSignal();

// What a page has been sent so far, kept by its connection.
struct PageView {
  std::optional<ScreenPicture> shown;
  // The lesson's count of changes when `shown` was last brought up to date.
  std::uint64_t shownChanges = 0;
  std::uint64_t beepsSent = 0;
};

struct WebSettings {
  long long stepNs = 10'000;
  // How long a lesson waits for its page to come back before it ends as at a hang-up.
  std::chrono::nanoseconds grace = std::chrono::minutes(2);
  // Keys received but not yet read by the lesson; more are dropped, except F10.
  std::size_t inboxCapacity = 256;
  // Tests: counting steps pass at once, as in the headless back-end.
  bool virtualSteps = false;
};

// The lesson's console on a page in a browser. The lesson's thread draws, waits
// and reads keys; the network's threads attach pages, deliver keys and take
// the screen's changes as messages. A lesson without a page cannot be seen,
// so its clock stands still; after the grace period without a page, or when
// the server stops, the run is cut off (RunInterrupted). A lesson in which no
// student has registered holds nobody's work, whatever keys it had: when its
// page goes, it is cut off at once.
// The class's pause stands the clock too, while the lesson keeps its page.
class WebBackend final : public Display, public Keyboard, public StepClock {
 public:
  // Tests with virtual steps: called on the lesson's thread each time it is about
  // to wait; `forKey` when it waits for a key without a deadline.
  using WaitHook = std::function<void(bool forKey)>;

  explicit WebBackend(WebSettings settings, std::unique_ptr<WaitSignal> signal = threadWaitSignal());

  Backend backend() { return {*this, *this, *this, wallClock_}; }
  void onWait(WaitHook hook) { hook_ = std::move(hook); }

  // Network side.
  // The page from now on; the page it replaces, if any, is returned.
  std::shared_ptr<PageLink> attach(std::shared_ptr<PageLink> page);
  // A page gone; a page already replaced changes nothing.
  void detach(const PageLink* page);
  // Its page went while no student's work was in it: it is being cut off.
  bool abandoned() const;
  // Nobody's work is in it (a resumed lesson nobody had registered in): it is cut off at its next step.
  void endAtOnce();
  // A page has attached since the lesson started on this server.
  bool hadPage() const;
  // A page is attached: nobody waits for it.
  bool hasPage() const;
  // False when the key was dropped because too many keys wait.
  bool deliverKey(Keystroke key);
  // The server stops: the run is cut off at its next step.
  void interrupt(int signal);
  // The waits that follow the lesson's speed last `pace` times as long, from the next one on.
  void setPace(int pace);
  int givenPace() const;
  // The teacher pauses the class: the clock stands as it does without a page,
  // but no grace period runs out for it; `lasting`, it goes on by itself after that.
  void pauseClass(std::optional<std::chrono::nanoseconds> lasting);
  void goOn();
  struct Pause {
    bool paused = false;
    // Until it goes on by itself; nullopt for a pause until the teacher lifts it.
    std::optional<std::chrono::milliseconds> left;
    // Raised by every pause and every end of one, so that a page can tell whether it has heard of it.
    std::uint64_t version = 0;
  };
  Pause pause() const;
  // Writes the messages that bring a page from what it was sent to what the lesson shows
  // into the first strings of `messages`, reusing their room; how many.
  std::size_t catchUp(PageView& view, std::vector<std::string>& messages);
  // What a page's connection takes each time it is woken, all read at one moment.
  struct PageNews {
    // As catchUp writes them.
    std::size_t messages = 0;
    Pause pause;
    int pace = 1;
  };
  PageNews news(PageView& view, std::vector<std::string>& messages);
  // What the lesson shows now, for lists and tests.
  ScreenPicture picture() const;
  // Raised by every change of the picture, so that a watcher can tell whether to look again.
  std::uint64_t changes() const;
  bool finished() const;
  // Tells the page that there is news for it, also news of the run kept elsewhere.
  void wakePage();

  // The lesson's side.
  // Whether a student has registered in the run that goes on now (false again after a restart).
  void holdWork(bool registered);
  void present(const TextGrid& grid, bool cursorShown) override;
  void beep() override;
  void finish() override;
  std::optional<Keystroke> readKey() override;
  Steps now() override;
  void waitForInput(std::optional<Steps> deadline) override;
  int pace() override;

 private:
  using Clock = std::chrono::steady_clock;

  long long nowNs() const;
  void throwIfCutOff(long long nowNs) const;
  // Makes a change under the mutex and, when `change` says it made one, wakes the page after.
  template <class Change>
  void changeAndWake(Change change);
  // With the mutex held.
  std::size_t catchUpHeld(PageView& view, std::vector<std::string>& messages);
  Pause pauseHeld() const;
  // With the mutex held: takes the grid's screen as the one shown; false when nothing of it changed.
  bool takeScreen(const TextGrid& grid, bool cursorShown);
  // With the mutex held: the grid's rows that differ from the picture's, taken into it.
  RowSet takeRows(const TextGrid& grid, bool whole);
  // With the mutex held: the clock runs while a page shows the lesson and the class is not paused.
  void settleClock(long long nowNs);
  // With the mutex held: a pause whose time is over ends where it was to end; true when it did.
  bool pauseOver(long long nowNs);

  const WebSettings settings_;
  HostWallClock wallClock_;
  WaitHook hook_;
  mutable std::mutex mutex_;
  const std::unique_ptr<WaitSignal> changed_;
  std::deque<Keystroke> inbox_;
  std::shared_ptr<PageLink> page_;
  long long detachedAtNs_ = 0;
  std::optional<int> interruptedBy_;
  bool holdsWork_ = false;
  bool abandoned_ = false;
  bool hadPage_ = false;
  bool paused_ = false;
  std::optional<long long> pauseEndsNs_;
  std::uint64_t pauses_ = 0;
  int pace_ = 1;
  long long virtualNs_ = 0;
  LessonClock clock_;

  ScreenPicture current_;
  // The grid as last shown: only its rows changed since are looked at again.
  const TextGrid* shownGrid_ = nullptr;
  std::uint64_t shownVersion_ = 0;
  bool shownCursor_ = false;
  std::uint64_t changes_ = 0;
  // The count of changes at which each row last changed.
  std::array<std::uint64_t, gridRows> rowChanges_{};
  std::uint64_t beeps_ = 0;
  bool finished_ = false;
};

}  // namespace console::web
