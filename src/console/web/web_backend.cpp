#include "console/web/web_backend.h"

#include <algorithm>
#include <condition_variable>
#include <utility>

#include "console/failures.h"

namespace console::web {

namespace {

// A burst of bells is heard as a few beeps, not as a long queue of them.
constexpr std::uint64_t mostBeepsAtOnce = 3;

class ThreadWaitSignal final : public WaitSignal {
 public:
  void waitUntil(std::unique_lock<std::mutex>& lock, Deadline deadline) override {
    if (deadline) changed_.wait_until(lock, *deadline);
    else changed_.wait(lock);
  }
  void notifyAll() override { changed_.notify_all(); }

 private:
  std::condition_variable changed_;
};

}  // namespace

std::unique_ptr<WaitSignal> threadWaitSignal() { return std::make_unique<ThreadWaitSignal>(); }

WebBackend::WebBackend(WebSettings settings, std::unique_ptr<WaitSignal> signal)
    : settings_(settings), changed_(std::move(signal)), clock_(settings.stepNs, nowNs()) {
  // Until its page attaches, the lesson stands still like one whose page has gone, from the very start:
  // a second reading of the clock here would count the moment between the two.
  detachedAtNs_ = clock_.nsOf(0);
  clock_.stop(detachedAtNs_);
}

long long WebBackend::nowNs() const {
  if (settings_.virtualSteps) return virtualNs_;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

template <class Change>
void WebBackend::changeAndWake(Change change) {
  std::shared_ptr<PageLink> page;
  {
    std::lock_guard lock(mutex_);
    if (!change()) return;
    page = page_;
  }
  // Outside the lock: a page may look at the lesson as it is woken.
  if (page) page->wake();
}

std::shared_ptr<PageLink> WebBackend::attach(std::shared_ptr<PageLink> page) {
  std::shared_ptr<PageLink> replaced;
  {
    std::lock_guard lock(mutex_);
    replaced = std::exchange(page_, std::move(page));
    hadPage_ = true;
    settleClock(nowNs());
  }
  changed_->notifyAll();
  return replaced;
}

void WebBackend::detach(const PageLink* page) {
  {
    std::lock_guard lock(mutex_);
    if (page_.get() != page || page == nullptr) return;
    page_.reset();
    abandoned_ = !holdsWork_;
    detachedAtNs_ = nowNs();
    settleClock(detachedAtNs_);
  }
  changed_->notifyAll();
}

void WebBackend::endAtOnce() {
  {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  changed_->notifyAll();
}

bool WebBackend::hadPage() const {
  std::lock_guard lock(mutex_);
  return hadPage_;
}

void WebBackend::holdWork(bool registered) {
  std::lock_guard lock(mutex_);
  holdsWork_ = registered;
}

bool WebBackend::abandoned() const {
  std::lock_guard lock(mutex_);
  return abandoned_;
}

bool WebBackend::hasPage() const {
  std::lock_guard lock(mutex_);
  return page_ != nullptr;
}

bool WebBackend::deliverKey(Keystroke key) {
  {
    std::lock_guard lock(mutex_);
    // The teacher's F10 gets through even a flood of other keys.
    if (inbox_.size() >= settings_.inboxCapacity && key != f10Key) return false;
    inbox_.push_back(key);
  }
  changed_->notifyAll();
  return true;
}

void WebBackend::interrupt(int signal) {
  {
    std::lock_guard lock(mutex_);
    if (!interruptedBy_) interruptedBy_ = signal;
  }
  changed_->notifyAll();
}

void WebBackend::setPace(int pace) {
  changeAndWake([this, pace] {
    pace_ = pace;
    return true;
  });
}

int WebBackend::pace() { return givenPace(); }

int WebBackend::givenPace() const {
  std::lock_guard lock(mutex_);
  return pace_;
}

void WebBackend::pauseClass(std::optional<std::chrono::nanoseconds> lasting) {
  {
    std::lock_guard lock(mutex_);
    const long long now = nowNs();
    paused_ = true;
    ++pauses_;
    pauseEndsNs_.reset();
    if (lasting) pauseEndsNs_ = now + lasting->count();
    settleClock(now);
  }
  changed_->notifyAll();
  wakePage();
}

void WebBackend::goOn() {
  {
    std::lock_guard lock(mutex_);
    if (paused_) ++pauses_;
    paused_ = false;
    pauseEndsNs_.reset();
    settleClock(nowNs());
  }
  changed_->notifyAll();
  wakePage();
}

WebBackend::Pause WebBackend::pause() const {
  std::lock_guard lock(mutex_);
  return pauseHeld();
}

WebBackend::Pause WebBackend::pauseHeld() const {
  Pause pause;
  pause.version = pauses_;
  // Asked at every change of the screen: the clock is read only for a pause that ends by itself.
  const long long now = paused_ && pauseEndsNs_ ? nowNs() : 0;
  pause.paused = paused_ && !(pauseEndsNs_ && now >= *pauseEndsNs_);
  if (pause.paused && pauseEndsNs_)
    pause.left = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::nanoseconds(*pauseEndsNs_ - now));
  return pause;
}

void WebBackend::settleClock(long long nowNs) {
  if (page_ && !paused_) clock_.restart(nowNs);
  else clock_.stop(nowNs);
}

bool WebBackend::pauseOver(long long nowNs) {
  if (!paused_ || !pauseEndsNs_ || nowNs < *pauseEndsNs_) return false;
  paused_ = false;
  ++pauses_;
  // The lesson goes on from the moment the pause was to end, however late it woke.
  settleClock(*pauseEndsNs_);
  pauseEndsNs_.reset();
  return true;
}

std::size_t WebBackend::catchUp(PageView& view, std::vector<std::string>& messages) {
  std::lock_guard lock(mutex_);
  return catchUpHeld(view, messages);
}

WebBackend::PageNews WebBackend::news(PageView& view, std::vector<std::string>& messages) {
  std::lock_guard lock(mutex_);
  return {.messages = catchUpHeld(view, messages), .pause = pauseHeld(), .pace = pace_};
}

std::size_t WebBackend::catchUpHeld(PageView& view, std::vector<std::string>& messages) {
  std::size_t count = 0;
  const auto next = [&]() -> std::string& {
    if (messages.size() <= count) messages.emplace_back();
    return messages[count++];
  };
  if (!view.shown) {
    // Nothing shown yet (a resumed lesson still replays its journal): the page keeps the screen it
    // has rather than a blank one, until the lesson's own comes.
    if (shownGrid_ == nullptr) return count;
    writeWholeScreenMessage(next(), current_);
    view.shown = current_;
    view.shownChanges = changes_;
    // A page that comes (back) now does not hear the beeps of before.
    view.beepsSent = beeps_;
    return count;
  }
  if (view.shownChanges != changes_) {
    RowSet rows;
    for (int row = 0; row < gridRows; ++row) rows[static_cast<std::size_t>(row)] = rowChanges_[static_cast<std::size_t>(row)] > view.shownChanges;
    std::string& changes = next();
    if (!writeChangesMessage(changes, *view.shown, current_, rows)) --count;
    ScreenPicture& shown = *view.shown;
    for (int row = 0; row < gridRows; ++row) {
      if (!rows[static_cast<std::size_t>(row)]) continue;
      const auto first = static_cast<std::ptrdiff_t>(row * gridColumns);
      std::copy(current_.cells.begin() + first, current_.cells.begin() + first + gridColumns, shown.cells.begin() + first);
    }
    shown.background = current_.background;
    shown.cursorRow = current_.cursorRow;
    shown.cursorColumn = current_.cursorColumn;
    view.shownChanges = changes_;
  }
  const std::uint64_t beeps = std::min(beeps_ - view.beepsSent, mostBeepsAtOnce);
  for (std::uint64_t i = 0; i < beeps; ++i) {
    std::string& beep = next();
    beep.assign(1, static_cast<char>(MessageKind::beep));
  }
  view.beepsSent = beeps_;
  return count;
}

ScreenPicture WebBackend::picture() const {
  std::lock_guard lock(mutex_);
  return current_;
}

std::uint64_t WebBackend::changes() const {
  std::lock_guard lock(mutex_);
  return changes_;
}

bool WebBackend::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

void WebBackend::present(const TextGrid& grid, bool cursorShown) {
  changeAndWake([&] { return takeScreen(grid, cursorShown); });
}

bool WebBackend::takeScreen(const TextGrid& grid, bool cursorShown) {
  const int cursorRow = cursorShown ? grid.cursorRow() : 0;
  const int cursorColumn = cursorShown ? std::min(grid.cursorColumn(), gridColumns) : 0;
  // Called before every wait: nothing to do unless something changed.
  if (&grid == shownGrid_ && grid.version() == shownVersion_ && cursorShown == shownCursor_ &&
      current_.cursorRow == cursorRow && current_.cursorColumn == cursorColumn)
    return false;
  // Another grid, or one that started again, is looked at whole.
  const bool whole = &grid != shownGrid_ || grid.version() < shownVersion_;
  // The first screen is news for a page waiting for one, even one as blank as the start.
  const bool firstScreen = shownGrid_ == nullptr;
  const RowSet changed = takeRows(grid, whole);
  shownGrid_ = &grid;
  shownVersion_ = grid.version();
  shownCursor_ = cursorShown;
  if (!firstScreen && changed.none() && current_.background == grid.background() &&
      current_.cursorRow == cursorRow && current_.cursorColumn == cursorColumn)
    return false;
  current_.background = grid.background();
  current_.cursorRow = cursorRow;
  current_.cursorColumn = cursorColumn;
  ++changes_;
  for (int row = 0; row < gridRows; ++row) {
    if (changed[static_cast<std::size_t>(row)]) rowChanges_[static_cast<std::size_t>(row)] = changes_;
  }
  return true;
}

RowSet WebBackend::takeRows(const TextGrid& grid, bool whole) {
  RowSet changed;
  for (int row = 1; row <= gridRows; ++row) {
    if (!whole && grid.rowVersion(row) <= shownVersion_) continue;
    const auto& cells = grid.rowCells(row);
    const auto shown = current_.cells.begin() + (row - 1) * gridColumns;
    if (std::equal(cells.begin(), cells.end(), shown)) continue;
    std::copy(cells.begin(), cells.end(), shown);
    changed.set(static_cast<std::size_t>(row - 1));
  }
  return changed;
}

void WebBackend::beep() {
  changeAndWake([this] {
    ++beeps_;
    return true;
  });
}

void WebBackend::finish() {
  changeAndWake([this] {
    finished_ = true;
    return true;
  });
}

void WebBackend::wakePage() {
  std::shared_ptr<PageLink> page;
  {
    std::lock_guard lock(mutex_);
    page = page_;
  }
  if (page) page->wake();
}

std::optional<Keystroke> WebBackend::readKey() {
  std::lock_guard lock(mutex_);
  // While a page is there no grace period runs out: the clock is read only without one.
  throwIfCutOff(page_ ? detachedAtNs_ : nowNs());
  if (inbox_.empty()) return std::nullopt;
  const Keystroke key = inbox_.front();
  inbox_.pop_front();
  return key;
}

Steps WebBackend::now() {
  std::lock_guard lock(mutex_);
  return clock_.stepsAt(nowNs());
}

void WebBackend::throwIfCutOff(long long nowNs) const {
  if (interruptedBy_) throw RunInterrupted{*interruptedBy_};
  // A page gone for longer than the grace period is a hang-up; without a student there is nothing to wait for.
  // Keys already come are read first: should they register a student, the run ends as at a hang-up, its file written.
  if ((abandoned_ && inbox_.empty()) || (!page_ && nowNs - detachedAtNs_ >= settings_.grace.count())) throw RunInterrupted{0};
}

void WebBackend::waitForInput(std::optional<Steps> deadline) {
  if (settings_.virtualSteps && hook_) hook_(!deadline.has_value());
  const long long early = settings_.virtualSteps ? 0 : changed_->earliness().count();
  std::unique_lock lock(mutex_);
  for (;;) {
    const long long now = nowNs();
    // The page hears that the class goes on; waking it only posts to the network's side.
    if (pauseOver(now) && page_) page_->wake();
    throwIfCutOff(now);
    if (!inbox_.empty()) return;
    // While no page is attached, or the class is paused, the clock stands still: only the grace period
    // and the pause's own time run out.
    std::optional<long long> wakeNs;
    const auto sooner = [&wakeNs](long long ns) { wakeNs = std::min(wakeNs.value_or(ns), ns); };
    if (deadline && page_ && !paused_) {
      wakeNs = clock_.nsOf(*deadline);
      if (*wakeNs - now <= early) {
        // Reached a little early, the step count is the deadline's all the same: the lesson keeps its pace.
        if (*wakeNs > now) clock_.reach(*deadline);
        return;
      }
    }
    if (paused_ && pauseEndsNs_) sooner(*pauseEndsNs_);
    if (!page_) sooner(detachedAtNs_ + settings_.grace.count());
    if (settings_.virtualSteps && wakeNs) {
      virtualNs_ = *wakeNs;
      continue;
    }
    changed_->waitUntil(lock, wakeNs ? WaitSignal::Deadline(Clock::time_point(std::chrono::nanoseconds(*wakeNs)))
                                     : std::nullopt);
  }
}

}  // namespace console::web
