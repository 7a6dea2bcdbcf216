/*
 * Drives WebBackend from both of its sides: as the lesson, through a Console or by direct waits
 * and reads, and as the page, by attaching, delivering keys and catching up with the screen. The
 * lesson's output reaches a page in two steps: present() wakes the attached page, and catchUp()
 * then gives the messages that its PageView still lacks. The later tests cover the clock, waits,
 * and what becomes of a lesson when its page goes or the server interrupts it. There it matters
 * whether holdWork has marked the lesson as having work to keep. Several of them wait on a second
 * thread while the test acts as the network.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <future>
#include <thread>

#include "console/console.h"
#include "console/failures.h"
#include "console/web/web_backend.h"
#include "drive_files.h"
#include "lesson/screen_chain.h"
#include "scenario.h"

namespace {

using namespace std::chrono_literals;
using console::Keystroke;
using console::web::PageView;
using console::web::ScreenPicture;
using console::web::WebBackend;
using console::web::WebSettings;

// The messages that bring `view` to what the lesson shows.
std::vector<std::string> caughtUp(WebBackend& web, PageView& view) {
  // catchUp answers how many messages it has filled in, and the list is set to that length so that
  // its size can be tested.
  std::vector<std::string> messages;
  messages.resize(web.catchUp(view, messages));
  return messages;
}

// Stands for a browser page and counts how often it is told that there is news. The count is
// atomic, so it may be raised on one thread and read on another.
struct CountingPage : console::web::PageLink {
  void wake() override { ++wakes; }
  std::atomic<int> wakes = 0;
};

TEST(WebBackend, aFloodOfKeysIsDroppedBeyondTheInboxButF10GetsThrough) {
  WebBackend web({.inboxCapacity = 20});
  console::HeadlessBackend wall;
  console::Console screen({web, web, web, wall});
  screen.armTrap();
  int taken = 0;
  // The first 20 keys fill the inbox and the other 980 are refused, which deliverKey reports by
  // returning false.
  for (int i = 0; i < 1000; ++i) taken += web.deliverKey(Keystroke::of('Q')) ? 1 : 0;
  EXPECT_EQ(taken, 20);
  EXPECT_TRUE(web.deliverKey(console::f10Key));

  // The console takes what its own queue of 15 holds; F10 fires the trap, it is no key.
  EXPECT_THROW(screen.pollKey(), console::TrapTaken);
  EXPECT_EQ(screen.pendingKeys(), 15u);
}

// A resumed lesson shows nothing while it replays its journal: a page back meanwhile keeps the
// screen it had instead of a blank one, and is woken for the first screen, blank or not.
TEST(WebBackend, aPageAttachingBeforeTheFirstScreenIsSentNothingUntilItComes) {
  WebBackend web({});
  console::HeadlessBackend wall;
  console::Console screen({web, web, web, wall});
  auto page = std::make_shared<CountingPage>();
  // attach returns the page it has replaced, or null when there was none.
  EXPECT_EQ(web.attach(page), nullptr);
  PageView view;
  EXPECT_TRUE(caughtUp(web, view).empty()) << "no screen yet";
  // Taken after the attach, so that only a wake caused by the first screen counts.
  const int wakes = page->wakes;
  web.present(screen.grid(), false);
  EXPECT_GT(page->wakes, wakes) << "the first screen is news though it is blank";
  const auto messages = caughtUp(web, view);
  ASSERT_EQ(messages.size(), 1u);
  ScreenPicture shown;
  ASSERT_TRUE(console::web::applyScreenMessage(messages[0], shown));
  EXPECT_EQ(shown, web.picture());
  EXPECT_TRUE(caughtUp(web, view).empty()) << "nothing new";
}

TEST(WebBackend, aPageAttachingGetsTheWholeScreenThenOnlyWhatChanged) {
  WebBackend web({});
  console::HeadlessBackend wall;
  console::Console screen({web, web, web, wall});
  screen.selectScreenMode();
  screen.setBackground(1);
  screen.locate(10, 3);
  screen.print("HELLO");
  web.present(screen.grid(), false);

  auto first = std::make_shared<CountingPage>();
  EXPECT_EQ(web.attach(first), nullptr);
  PageView view;
  auto messages = caughtUp(web, view);
  ASSERT_EQ(messages.size(), 1u);
  ScreenPicture page;
  ASSERT_TRUE(console::web::applyScreenMessage(messages[0], page));
  EXPECT_EQ(page, web.picture());
  EXPECT_EQ(page.rowText(10), velmora_test::padded("  HELLO"));
  EXPECT_TRUE(caughtUp(web, view).empty()) << "nothing new";

  screen.locate(10, 3);
  screen.print("J");
  screen.beep();
  web.present(screen.grid(), false);
  // The count runs from the attach on: printing by itself wakes nobody, the beep does at once, and
  // present() does for the changed screen.
  EXPECT_EQ(first->wakes, 2) << "the beep and the change";
  messages = caughtUp(web, view);
  ASSERT_EQ(messages.size(), 2u);
  // Turning HELLO into JELLO changes column 3 alone, so one cell byte follows the fixed part of
  // the message.
  EXPECT_EQ(messages[0].size(), 2u + 3u + 1u) << "one changed cell";
  EXPECT_EQ(messages[1], console::web::beepMessage());

  // A reload: the new page takes over and starts from the whole screen, without the old beep.
  auto second = std::make_shared<CountingPage>();
  EXPECT_EQ(web.attach(second), first);
  // The replaced page reports its end late, after the new one has attached; this must not cut off
  // the new page.
  web.detach(first.get());
  // A new view has seen nothing yet, which is what makes catchUp send the whole screen instead of
  // the changes.
  PageView fresh;
  messages = caughtUp(web, fresh);
  ASSERT_EQ(messages.size(), 1u);
  ScreenPicture reloaded;
  ASSERT_TRUE(console::web::applyScreenMessage(messages[0], reloaded));
  EXPECT_EQ(reloaded.rowText(10), velmora_test::padded("  JELLO"));
}

// The page's messages come from the rows the grid marks as changed: they must
// be those a comparison of the whole pictures gives, whatever the change.
TEST(WebBackend, theRowsTheGridMarksGiveThePageWhatAWholeComparisonWould) {
  WebBackend web({});
  console::HeadlessBackend wall;
  console::Console screen({web, web, web, wall});
  screen.selectScreenMode();
  const auto page = std::make_shared<CountingPage>();
  web.attach(page);
  PageView view;
  ScreenPicture shown;
  web.present(screen.grid(), false);
  ASSERT_TRUE(console::web::applyScreenMessage(caughtUp(web, view).at(0), shown));
  const auto fillRows = [&] {
    for (int row = 1; row <= console::gridRows; ++row) {
      // The last row gets 39 letters, which leaves the cursor at column 40, still on the screen.
      screen.locate(row, 1);
      screen.print(std::string(row == console::gridRows ? 39 : 40, static_cast<char>('A' + row % 26)));
    }
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    // A step that does not name it presents the grid without the cursor; "the cursor hidden again"
    // changes nothing else and relies on this.
    bool cursorShown = false;
  };
  const Step steps[] = {
      {"a word", [&] { screen.locate(3, 5), screen.print("THERE"); }},
      {"the same word again, nothing to send", [&] { screen.locate(3, 5), screen.print("THERE"); }},
      {"a word moved along its row", [&] { screen.locate(3, 5), screen.print(" THERE"); }},
      {"two rows far apart", [&] { screen.locate(1, 40), screen.print("X"), screen.locate(25, 1), screen.print("Y"); }},
      {"a whole screen of rows", fillRows},
      {"a scroll of every row but the last", [&] { screen.locate(24, 1), screen.print("SCROLLED"), screen.endLine(); }},
      {"a cleared screen", [&] { screen.clearScreen(); }},
      {"the background alone", [&] { screen.setBackground(4); }},
      {"the cursor shown", [&] { screen.locate(12, 7); }, true},
      {"the cursor moved without a cell", [&] { screen.locate(13, 2); }, true},
      {"the cursor hidden again", [] {}},
      {"a cell set back as it was", [&] { screen.locate(3, 5), screen.print("Q"), screen.locate(3, 5), screen.print(" "); }},
  };
  // The steps build on one another and their order matters: the same word again is no news only
  // because the step before wrote it, and the blank put back at (3, 5) is no change only because
  // the screen was cleared earlier.
  for (const Step& step : steps) {
    // Copied before the change, as the comparison below needs the old picture beside the new one.
    const ScreenPicture before = web.picture();
    step.change();
    web.present(screen.grid(), step.cursorShown);
    const std::string expected = console::web::changesMessage(before, web.picture());
    const auto messages = caughtUp(web, view);
    // A row may be marked as changed and still hold what it held before; the page must then get no
    // message at all, not an empty one.
    if (expected.empty()) {
      EXPECT_TRUE(messages.empty()) << step.what;
      continue;
    }
    ASSERT_EQ(messages.size(), 1u) << step.what;
    EXPECT_EQ(messages[0], expected) << step.what;
    ASSERT_TRUE(console::web::applyScreenMessage(messages[0], shown)) << step.what;
    // Three pictures have to agree: the one the page has put together from messages, the backend's
    // own and one made afresh from the grid. An error in one message would also show in the steps
    // after it.
    EXPECT_EQ(shown, web.picture()) << step.what;
    EXPECT_EQ(web.picture(), console::web::pictureOf(screen.grid(), step.cursorShown)) << step.what;
  }
}

TEST(WebBackend, theClockStandsStillWhileNoPageIsAttached) {
  // A step of 1000 ns is a microsecond, so sleeping for 5 ms passes at least 5000 steps.
  WebBackend web({.stepNs = 1000});
  const auto page = std::make_shared<CountingPage>();
  EXPECT_EQ(web.now(), 0) << "not started before its page comes";
  web.attach(page);
  std::this_thread::sleep_for(5ms);
  const console::Steps before = web.now();
  EXPECT_GE(before, 5000);
  web.detach(page.get());
  const console::Steps detached = web.now();
  std::this_thread::sleep_for(5ms);
  // Equal to the step, not merely close: the clock is stopped while no page is there.
  EXPECT_EQ(web.now(), detached);
  web.attach(page);
  std::this_thread::sleep_for(2ms);
  EXPECT_GE(web.now(), detached + 2000);
  EXPECT_LT(web.now(), detached + 5000 + (web.now() - detached)) << "the time away is not counted";
}

TEST(WebBackend, aWaitEndsAsSoonAsAKeyArrivesFromTheNetwork) {
  WebBackend web({.stepNs = 1000});
  const auto page = std::make_shared<CountingPage>();
  web.attach(page);
  auto waited = std::async(std::launch::async, [&] {
    const auto start = std::chrono::steady_clock::now();
    // The wait runs on a second thread and has a far deadline, so that only the key can end it
    // within the 5 seconds allowed below.
    web.waitForInput(web.now() + 60'000'000);  // a minute
    return std::chrono::steady_clock::now() - start;
  });
  std::this_thread::sleep_for(10ms);
  web.deliverKey(Keystroke::of('S'));
  ASSERT_EQ(waited.wait_for(10s), std::future_status::ready);
  EXPECT_LT(waited.get(), 5s);
  // The wait only notices the key; it is still there to be read.
  EXPECT_EQ(web.readKey(), Keystroke::of('S'));
}

// A sleep that wakes at once, a little early for any deadline, as a shared thread's may.
class EarlySignal final : public console::web::WaitSignal {
 public:
  void waitUntil(std::unique_lock<std::mutex>&, Deadline) override { ++waits; }
  void notifyAll() override {}
  // An hour is more than the minute the test waits for, so that deadline counts as met from the
  // start.
  std::chrono::nanoseconds earliness() const override { return 1h; }
  int waits = 0;
};

TEST(WebBackend, aDeadlineMetALittleEarlyCountsAsReachedSoTheLessonKeepsItsPace) {
  auto early = std::make_unique<EarlySignal>();
  // Taken before the pointer moves into the backend, which owns the signal from then on; the
  // reference holds as long as web lives.
  const EarlySignal& signal = *early;
  WebBackend web({.stepNs = 1000}, std::move(early));
  const auto page = std::make_shared<CountingPage>();
  web.attach(page);
  const console::Steps start = web.now();
  web.waitForInput(start + 60'000'000);  // a minute, met within the signal's earliness
  EXPECT_EQ(signal.waits, 0) << "nothing to sleep for";
  // Although no real time was slept, now() has moved up to the deadline. Without that, each early
  // wake would make the next deadline come a little sooner.
  EXPECT_GE(web.now(), start + 60'000'000) << "the next wait counts from the deadline, not from the early wake";
  EXPECT_LT(web.now(), start + 61'000'000);
}

struct CutOffCase {
  const char* name;
  // What happens to the lesson waiting on the caps-lock notice, or on the question screen.
  std::function<void(WebBackend&, const std::shared_ptr<CountingPage>&)> cut;
  // What the run should name as its interruption: the signal's number, or 0 when the page went
  // away.
  int signal;
};

// gtest finds this by its name and parameter type and uses it in messages in place of the raw
// bytes of the struct.
void PrintTo(const CutOffCase& param, std::ostream* out) { *out << param.name; }

class CutOff : public testing::TestWithParam<CutOffCase> {};

// Registered, on item 1; then the page goes for good or the server stops.
TEST_P(CutOff, writesTheResultFileAsTheStopScreenWould) {
  velmora_test::Scenario drive;
  std::filesystem::create_directories(drive.driveFolder() / "USER_PRG" / "SCORES");
  WebBackend web({.grace = 30s, .virtualSteps = true});
  const auto page = std::make_shared<CountingPage>();
  web.attach(page);
  console::Console screen({web, web, web, drive.backend()});
  frame::DosDrives drives;
  drives.map('M', drive.driveFolder());
  frame::Lesson lesson{{}, screen, drives};
  // Pairs of a text to look for on the screen and the keys to type once it is there. They are
  // worked through in order, and an entry whose text does not show yet holds up those after it.
  const std::vector<std::pair<std::string, std::string>> script = {
      {"CAPS LOCK ON", "x"}, {"PRESS S TO START", "S"}, {"LOGIN NAME", "KAVLOM\r"},
      {"CLASS SECTION", "OPC\r"}, {"DIRECTIONS:", "C"}, {"CHOOSE A SPEED", "2"}};
  std::size_t next = 0;
  bool cut = false;
  // Set before the lesson runs, as it is the only source of keys. At a wait it either answers the
  // prompt that is showing, makes the cut on the first question, or does nothing.
  web.onWait([&](bool) {
    const auto shown = web.picture();
    const auto showing = [&](const std::string& text) {
      for (int row = 1; row <= 25; ++row)
        if (shown.rowText(row).find(text) != std::string::npos) return true;
      return false;
    };
    if (next < script.size() && showing(script[next].first)) {
      // next moves on before the keys are sent, so a prompt that stays on the screen for another
      // wait is not answered twice.
      for (char c : script[next++].second) web.deliverKey(Keystroke::of(static_cast<unsigned char>(c)));
    } else if (next == script.size() && !cut && shown.rowText(20).starts_with("Q=UP")) {
      // The lesson may wait again after the cut; the flag keeps it from being made a second time.
      cut = true;
      // As the server's lesson notes it once the student has registered.
      web.holdWork(true);
      GetParam().cut(web, page);
    }
  });
  const lesson::RunOutcome outcome = lesson::runLesson(lesson);
  // Without this, a script that never reached the question would leave the checks below testing
  // some other ending.
  ASSERT_TRUE(cut);
  EXPECT_EQ(outcome.interruptedBy, GetParam().signal);
  const auto file = drive.driveFolder() / "USER_PRG" / "SCORES" / "CKAVLOM.GN1";
  ASSERT_EQ(outcome.savedResultFile, file);
  // The cut came on the first question, so the file must name item 1 as the place where the lesson
  // stopped.
  EXPECT_NE(velmora_test::fileBytes(file).find("\r\nSTOPPED AT # 1 \r\n"), std::string::npos);
}

// Both ways of ending run through the same test body; they differ in the action taken and in the
// signal reported. The last function names the tests, for which gtest wants letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Pages, CutOff,
    testing::Values(
        CutOffCase{"pageGoneForTheGracePeriod", [](WebBackend& web, const auto& page) { web.detach(page.get()); }, 0},
        CutOffCase{"serverStopped", [](WebBackend& web, const auto&) { web.interrupt(SIGTERM); }, SIGTERM}),
    [](const testing::TestParamInfo<CutOffCase>& param) { return std::string(param.param.name); });

TEST(WebBackend, aPageBackWithinTheGracePeriodKeepsTheLesson) {
  WebBackend web({.stepNs = 1000, .grace = 50ms});
  const auto page = std::make_shared<CountingPage>();
  web.attach(page);
  // A student has registered.
  web.holdWork(true);
  web.deliverKey(Keystroke::of('X'));
  EXPECT_EQ(web.readKey(), Keystroke::of('X'));
  web.detach(page.get());
  // Away for 20 ms of the 50 allowed. The 60 ms after the return outlast the rest of the period,
  // so a count that went on in spite of the new attach would show as a throw.
  std::this_thread::sleep_for(20ms);
  web.attach(page);
  std::this_thread::sleep_for(60ms);
  EXPECT_NO_THROW(web.readKey());
  web.detach(page.get());
  // This time the page stays away for longer than the 50 ms, and the next read ends the lesson.
  std::this_thread::sleep_for(60ms);
  EXPECT_THROW(web.readKey(), console::RunInterrupted);
}

// Keys alone hold nobody's work: only a student's registration makes a lesson wait for its page.
TEST(WebBackend, aLessonWithoutAStudentEndsAsSoonAsItsPageGoes) {
  // The first two cases differ only in the number of keys and must end alike; the third adds the
  // registration and must not.
  const struct {
    const char* name;
    int keys;
    bool registered;
    bool abandoned;
  } cases[] = {
      {"no key", 0, false, true},
      {"keys, no student", 3, false, true},
      {"a student", 3, true, false},
  };
  for (const auto& c : cases) {
    WebBackend web({.stepNs = 1000, .grace = std::chrono::minutes(2)});
    const auto page = std::make_shared<CountingPage>();
    web.attach(page);
    for (int i = 0; i < c.keys; ++i) web.deliverKey(Keystroke::of('X'));
    // Takes out all delivered keys, so that the wait below starts with nothing to read.
    while (web.readKey()) {
    }
    web.holdWork(c.registered);
    // Gives the signal named by the interruption, or -1 if the wait returned without one, which no
    // case expects.
    auto waited = std::async(std::launch::async, [&] {
      try {
        web.waitForInput(std::nullopt);
      } catch (const console::RunInterrupted& interrupted) {
        return interrupted.signal;
      }
      return -1;
    });
    EXPECT_FALSE(web.abandoned()) << c.name;
    web.detach(page.get());
    EXPECT_EQ(web.abandoned(), c.abandoned) << c.name;
    if (c.abandoned) {
      // The grace period is two minutes, so an end within 10 seconds cannot have come from its
      // running out.
      ASSERT_EQ(waited.wait_for(10s), std::future_status::ready) << c.name << ": not after the grace period: at once";
      EXPECT_EQ(waited.get(), 0) << c.name << ": as at a hang-up";
    } else {
      EXPECT_EQ(waited.wait_for(50ms), std::future_status::timeout) << c.name << ": waits for its page";
      // Ends the wait that is still going on; the future's destructor would otherwise block until
      // the grace period is over.
      web.interrupt(SIGTERM);
      EXPECT_EQ(waited.get(), SIGTERM) << c.name;
    }
  }
}

// Keys that came before the page went are still read: should they register the student, nothing is lost.
TEST(WebBackend, readsTheKeysThatCameBeforeAnUnregisteredPageWent) {
  WebBackend web({.stepNs = 1000, .grace = std::chrono::minutes(2)});
  const auto page = std::make_shared<CountingPage>();
  web.attach(page);
  web.deliverKey(Keystroke::of('A'));
  web.detach(page.get());
  // The lesson counts as abandoned as soon as the page is gone, yet the key that came first is
  // handed out before the interruption; only the read that finds no key throws.
  EXPECT_TRUE(web.abandoned());
  EXPECT_EQ(web.readKey(), Keystroke::of('A'));
  EXPECT_THROW(web.readKey(), console::RunInterrupted);
}

}  // namespace
