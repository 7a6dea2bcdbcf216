#include "serve/lessons/lesson_hall.h"

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "console/host/file_service.h"
#include "console/host/folder_lock.h"
#include "drive_files.h"
#include "played_lesson.h"
#include "scratch_folder.h"
#include "serve/journal/journal_folder.h"
#include "serve/lessons/file_tickets.h"
#include "serve/lessons/off_thread_files.h"

namespace {

using namespace std::chrono_literals;

// What lessons asleep in the hall have done, seen from the test's thread.
struct Sleepers {
  std::mutex mutex;
  std::condition_variable changed;
  int asleep = 0;
  std::vector<int> woken;

  // The condition runs with the mutex held, so it may also read variables of the test that lessons
  // change under that mutex. After 30 seconds without it the result is false.
  template <class Done>
  bool waitUntil(Done done) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return done(*this); });
  }
};

TEST(LessonHall, lessonsAsleepOnOneThreadLeaveItToTheOthersAndWakeWhenToldFromAnotherThread) {
  constexpr int lessons = 100;
  Sleepers sleepers;
  std::vector<std::unique_ptr<console::web::WaitSignal>> signals;
  for (int i = 0; i < lessons; ++i) signals.push_back(serve::hallWaitSignal());
  // The entries of a vector<bool> share bytes, so even different lessons' flags may be touched
  // only under the mutex.
  std::vector<bool> told(lessons, false);
  {
    serve::LessonHall hall(1);
    for (int i = 0; i < lessons; ++i) {
      hall.start([&, i] {
        // The lock is held from the count to the wait, so the test cannot set told[i] between the
        // check and the call that sleeps.
        std::unique_lock lock(sleepers.mutex);
        ++sleepers.asleep;
        sleepers.changed.notify_all();
        // Long enough that a hall which let one lesson's sleep hold its thread would fail the test.
        const auto until = std::chrono::steady_clock::now() + 1h;
        while (!told[i] && std::chrono::steady_clock::now() < until) signals[i]->waitUntil(lock, until);
        sleepers.woken.push_back(i);
        sleepers.changed.notify_all();
      });
    }
    ASSERT_TRUE(sleepers.waitUntil([](const Sleepers& s) { return s.asleep == lessons; }))
        << sleepers.asleep << " of " << lessons << " lessons got their turn";
    for (int i = lessons - 1; i >= 0; --i) {
      {
        std::lock_guard lock(sleepers.mutex);
        told[i] = true;
      }
      signals[i]->notifyAll();
    }
    ASSERT_TRUE(sleepers.waitUntil([](const Sleepers& s) { return s.woken.size() == lessons; }));
  }  // the hall ends once its lessons have returned
  std::sort(sleepers.woken.begin(), sleepers.woken.end());
  for (int i = 0; i < lessons; ++i) EXPECT_EQ(sleepers.woken[i], i) << "each woke once";
}

TEST(LessonHall, aLessonWakesForItsDeadlineWithoutBeingTold) {
  Sleepers sleepers;
  const auto signal = serve::hallWaitSignal();
  serve::LessonHall hall(2);
  const auto start = std::chrono::steady_clock::now();
  hall.start([&] {
    std::unique_lock lock(sleepers.mutex);
    // The loop stops earliness() before the deadline: with an earliness of 1 ms it may end from 19
    // ms on, so the check below allows the same margin.
    const auto deadline = start + 20ms;
    while (std::chrono::steady_clock::now() + signal->earliness() < deadline) signal->waitUntil(lock, deadline);
    sleepers.woken.push_back(0);
    sleepers.changed.notify_all();
  });
  ASSERT_TRUE(sleepers.waitUntil([](const Sleepers& s) { return s.woken.size() == 1; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms - signal->earliness());
}

TEST(LessonHall, connectionsFillOneThreadBeforeTheNextAndThenGoWhereFewestAre) {
  serve::LessonHall hall(3, 2);
  std::vector<std::unique_ptr<serve::LessonHall::Seat>> seats;
  std::vector<int> threads;
  for (int i = 0; i < 7; ++i) {
    seats.push_back(std::make_unique<serve::LessonHall::Seat>(hall.seat()));
    threads.push_back(seats.back()->thread());
  }
  EXPECT_EQ(threads, (std::vector<int>{0, 0, 1, 1, 2, 2, 0}));
  // A seat let go of makes room on its thread again.
  seats.erase(seats.begin() + 2);
  EXPECT_EQ(hall.seat().thread(), 1);
}

// A lesson started from one of the hall's threads (a page's there) runs on it,
// and what the network asks for after the lessons' turn comes once they sleep.
TEST(LessonHall, aLessonStartsOnItsPagesThreadAndItsPageIsWrittenAfterItsTurn) {
  struct Noted final : serve::AfterTurns {
    explicit Noted(Sleepers& told) : sleepers(told) {}
    void afterTurns() override {
      std::lock_guard lock(sleepers.mutex);
      sleepers.woken.push_back(-1);
      sleepers.changed.notify_all();
    }
    Sleepers& sleepers;
  };
  Sleepers sleepers;
  const auto signal = serve::hallWaitSignal();
  std::vector<bool> onPagesThread;
  {
    serve::LessonHall hall(3);
    boost::asio::post(hall.network(2), [&] {
      hall.start([&] {
        std::unique_lock lock(sleepers.mutex);
        onPagesThread.push_back(hall.isHere(2));
        lock.unlock();
        serve::LessonHall::afterTurns(std::make_shared<Noted>(sleepers));
        lock.lock();
        // Still the lesson's turn: nothing written yet.
        sleepers.woken.push_back(static_cast<int>(sleepers.woken.size()));
        signal->waitUntil(lock, std::chrono::steady_clock::now() + 20ms);
        sleepers.woken.push_back(1);
        sleepers.changed.notify_all();
      });
    });
    ASSERT_TRUE(sleepers.waitUntil([](const Sleepers& s) { return s.woken.size() == 3; }));
  }
  EXPECT_EQ(onPagesThread, std::vector<bool>{true});
  EXPECT_EQ(sleepers.woken, (std::vector<int>{0, -1, 1})) << "written after the lesson's turn, before it woke again";
}

// A share whose flush does not come back until the test lets it.
class StalledShare final : public console::PosixFileService {
 public:
  int sync(int) override {
    std::unique_lock lock(mutex_);
    // Told before the wait, so the test knows the flush is under way. Nothing resets released_, so
    // a later sync returns at once.
    stalled_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
    return 0;
  }
  bool waitUntilStalled() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [this] { return stalled_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stalled_ = false;
  bool released_ = false;
};

// Starts a lesson that counts its steps, 1 ms apart, while `going` holds: one that plays on beside the others.
template <class Going>
void startCounting(serve::LessonHall& hall, Sleepers& sleepers, console::web::WaitSignal& signal, int& steps,
                   Going going) {
  hall.start([&sleepers, &signal, &steps, going] {
    std::unique_lock lock(sleepers.mutex);
    while (going()) {
      signal.waitUntil(lock, std::chrono::steady_clock::now() + 1ms);
      ++steps;
      sleepers.changed.notify_all();
    }
  });
}

// Whether, once the share stalled, the counting lesson went on 20 steps with `also` holding.
template <class Also>
bool wentOnWhileStalled(StalledShare& share, Sleepers& sleepers, const int& steps, Also also) {
  if (!share.waitUntilStalled()) return false;
  int before = 0;
  {
    std::lock_guard lock(sleepers.mutex);
    before = steps;
  }
  return sleepers.waitUntil([&](const Sleepers& s) { return steps >= before + 20 && also(s); });
}

TEST(LessonHall, aLessonWritingToAStalledShareHoldsUpNoOtherLessonOfItsThread) {
  StalledShare share;
  Sleepers sleepers;
  const auto signal = serve::hallWaitSignal();
  bool writing = true;
  int steps = 0;
  {
    serve::LessonHall hall(1);
    hall.start([&] {
      serve::OffThreadFiles files(share);
      files.sync(-1);
      std::lock_guard lock(sleepers.mutex);
      writing = false;
      sleepers.woken.push_back(1);
      sleepers.changed.notify_all();
    });
    startCounting(hall, sleepers, *signal, steps, [&] { return writing; });
    const bool wentOn = wentOnWhileStalled(share, sleepers, steps, [](const Sleepers&) { return true; });
    share.release();
    EXPECT_TRUE(wentOn) << "the other lesson stood still while the share was stalled";
    EXPECT_TRUE(sleepers.waitUntil([](const Sleepers& s) { return s.woken.size() == 1; }));
  }
}

// The lessons' turns at their files: one holding a folder makes every call in it
// in its one turn; a lesson asking for a file meanwhile waits for a turn without
// holding up the lessons of its thread, and gets it once the folder is let go of.
TEST(LessonHall, aLessonWaitsForItsTurnAtTheFilesWithoutHoldingUpItsThread) {
  const velmora_test::ScratchFolder folder("velmora-tickets");
  StalledShare share;
  serve::FileTickets tickets(1);
  Sleepers sleepers;
  const auto signal = serve::hallWaitSignal();
  bool holding = false;
  bool asking = false;
  bool looked = false;
  bool held = true;
  int steps = 0;
  {
    serve::LessonHall hall(1);
    hall.start([&] {
      serve::OffThreadFiles files(share, &tickets);
      {
        const auto lock = files.holdFolder(folder.path());
        {
          std::lock_guard noted(sleepers.mutex);
          holding = true;
        }
        files.sync(-1);
        console::HostEntry entry;
        files.lookAt(folder.path() / console::FolderLock::fileName, entry);
      }
      std::lock_guard lock(sleepers.mutex);
      held = false;
      sleepers.changed.notify_all();
    });
    hall.start([&] {
      serve::OffThreadFiles files(share, &tickets);
      {
        std::unique_lock lock(sleepers.mutex);
        while (!holding) signal->waitUntil(lock, std::chrono::steady_clock::now() + 1ms);
        asking = true;
      }
      console::HostEntry entry;
      files.lookAt(folder.path(), entry);
      std::lock_guard lock(sleepers.mutex);
      looked = true;
      sleepers.woken.push_back(held ? 0 : 1);
      sleepers.changed.notify_all();
    });
    startCounting(hall, sleepers, *signal, steps, [&] { return held || !looked; });
    const bool wentOn =
        wentOnWhileStalled(share, sleepers, steps, [&](const Sleepers& s) { return asking && s.woken.empty(); });
    EXPECT_EQ(tickets.free(), 0u);
    share.release();
    EXPECT_TRUE(wentOn) << "the other lessons stood still while one waited for its turn";
    EXPECT_TRUE(sleepers.waitUntil([](const Sleepers& s) { return s.woken.size() == 1; }));
  }
  EXPECT_EQ(sleepers.woken, std::vector<int>{1}) << "the look came after the folder was let go of";
  EXPECT_EQ(tickets.free(), 1u);
}

// A new run's journal is brought to disk as the run starts: a disk that holds
// that sync holds up the lesson whose run starts, not the others of its thread,
// and that lesson goes on only once its new journal stands.
TEST(LessonHall, aRunStartingOnAStalledDiskHoldsUpNoOtherLessonOfItsThread) {
  const velmora_test::ScratchFolder state("velmora-run-start");
  StalledShare disk;
  std::string error;
  const auto journals = serve::JournalFolder::open(
      state.path(), nullptr, error,
      {.syncFile = [&disk](int descriptor) { return disk.sync(descriptor); }, .callAway = serve::callOffThread});
  ASSERT_TRUE(journals) << error;
  const auto journal = journals->create("0011223344556677", velmora_test::testHeader);
  console::web::JournalRecord start;
  start.kind = console::web::JournalRecord::Kind::runStart;
  Sleepers sleepers;
  const auto signal = serve::hallWaitSignal();
  bool starting = true;
  std::vector<console::web::JournalRecord> standing;
  int steps = 0;
  {
    serve::LessonHall hall(1);
    hall.start([&] {
      journal->runStarts(start);
      const auto kept = serve::readJournal(velmora_test::fileBytes(state.path() / "journals" / "0011223344556677.journal"));
      std::lock_guard lock(sleepers.mutex);
      standing = kept.course;
      starting = false;
      sleepers.changed.notify_all();
    });
    startCounting(hall, sleepers, *signal, steps, [&] { return starting; });
    const bool wentOn = wentOnWhileStalled(disk, sleepers, steps, [](const Sleepers&) { return true; });
    disk.release();
    EXPECT_TRUE(wentOn) << "the other lesson stood still while the run's journal waited for the disk";
    EXPECT_TRUE(sleepers.waitUntil([&](const Sleepers&) { return !starting; }));
  }
  EXPECT_EQ(standing, std::vector<console::web::JournalRecord>{start}) << "the new journal stands once the run goes on";
  EXPECT_TRUE(journal->working());
}

}  // namespace
