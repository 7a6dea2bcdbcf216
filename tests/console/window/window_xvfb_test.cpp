// The real window on a private X server: what it shows, the keys it takes
// and how it ends, against the same lesson run headless.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "child_process.h"
#include "drive_files.h"
#include "console/keystroke.h"
#include "console/picture/picture.h"
#include "console/picture/scaling.h"
#include "process_figures.h"
#include "scenario.h"
#include "scratch_folder.h"
#include "window_reading.h"
#include "x_session.h"

namespace {

using namespace std::chrono_literals;
using console::Keystroke;
using velmora_test::ChildProcess;
using velmora_test::ReadBack;
using velmora_test::readBack;
using velmora_test::readRow;
using velmora_test::Screenshot;
using velmora_test::XSession;
namespace pix = console::picture;

constexpr const char* title = "Velmora";
constexpr const char* capsLockNotice = "CAPS LOCK ON, THEN PRESS ANY KEY.";
constexpr int blue = 1;
constexpr auto startTimeout = 15s;
constexpr auto showTimeout = 10s;
constexpr auto exitTimeout = 10s;

// A key as the student presses it: its X name and the keystroke the lesson gets.
struct TypedKey {
  std::string xName;
  Keystroke keystroke;
};

TypedKey letter(char c) { return {std::string(1, c), Keystroke::of(static_cast<unsigned char>(c))}; }

// Through the caps-lock notice (any key) and the title (S), then a line typed
// with its corrections: the line reads "Ac".
const std::vector<std::vector<TypedKey>> stages = {
    {},
    {letter('x')},
    {letter('S')},
    {letter('A'), letter('b'), letter('d'), {"BackSpace", Keystroke::of(console::ascii::backspace)},
     {"Left", Keystroke::extended(console::scan::left)}, letter('c')},
};

struct Expected {
  console::TextGrid grid;
  bool cursorShown = false;
};

// The same lesson, run headless with the same keys typed whenever it waits for one.
Expected headlessAfter(std::size_t stageCount) {
  velmora_test::Scenario lesson;
  for (std::size_t stage = 0; stage < stageCount; ++stage) {
    std::vector<Keystroke> keystrokes;
    for (const auto& key : stages[stage]) keystrokes.push_back(key.keystroke);
    lesson.whenIdle(keystrokes);
  }
  EXPECT_EQ(lesson.runLesson(), velmora_test::Scenario::End::waitingForKey);
  return {lesson.console().grid(), lesson.backend().cursorShown()};
}

// Where the window differs from the headless lesson's picture, row by row; empty when it does not.
std::string differences(const ReadBack& seen, const Expected& expected) {
  pix::Picture picture;
  pix::renderGrid(expected.grid, expected.cursorShown, picture);
  std::string report;
  for (int row = 1; row <= console::gridRows; ++row) {
    int wrong = 0;
    for (int y = (row - 1) * 8; y < row * 8; ++y) {
      for (int x = 0; x < pix::pictureWidth; ++x)
        wrong += seen.at(x, y) != (picture.at(x, y) == (pix::opaque | pix::textColour));
    }
    if (wrong)
      report += "row " + std::to_string(row) + ": " + std::to_string(wrong) + " pixels differ; window reads \"" +
                readRow(seen, row) + "\", headless \"" + expected.grid.rowText(row) + "\"\n";
  }
  if (seen.unclear) report += std::to_string(seen.unclear) + " pixels are neither text nor background\n";
  return report;
}

class WindowOnXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string whyNot;
    x_ = XSession::start(whyNot, screen());
    if (!x_) GTEST_SKIP() << "no X server for the window: " << whyNot;
    std::filesystem::create_directories(drive_ / "USER_PRG" / "SCORES");
  }

  // A small desktop of a school's laptop.
  virtual std::string screen() const { return "1366x768x24"; }

  // With SDL's silent sound driver unless the sound system is left to find a device itself.
  std::unique_ptr<ChildProcess> startVelmora(bool silent = true) {
    // The account's state (where a result waits that the scores folder could not take) is the test's own.
    std::vector<std::string> environment{"DISPLAY=" + x_->displayName(), "SDL_VIDEODRIVER=x11",
                                         "XDG_STATE_HOME=" + (drive_ / "state").string()};
    if (silent) environment.push_back("SDL_AUDIODRIVER=dummy");
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{VELMORA_BINARY, "--display", "window", "--step-ns", "1000", "--drive",
                                 "M=" + drive_.string()},
        ChildProcess::Options{environment, {"WAYLAND_DISPLAY"}});
  }

  // Waits until some row of the window shows the text.
  bool waitForText(XSession::WindowId window, const std::string& text) {
    const auto giveUpAt = std::chrono::steady_clock::now() + showTimeout;
    for (;;) {
      if (!x_->windowExists(window)) return false;
      if (velmora_test::showsText(x_->capture(window), blue, text)) return true;
      if (std::chrono::steady_clock::now() >= giveUpAt) return false;
      std::this_thread::sleep_for(50ms);
    }
  }

  // Waits until the window has this size and full-screen state; the last one seen.
  XSession::WindowShape waitForShape(XSession::WindowId window, const XSession::WindowShape& wanted) {
    const auto giveUpAt = std::chrono::steady_clock::now() + showTimeout;
    for (;;) {
      const XSession::WindowShape shape = x_->shapeOf(window);
      if (shape == wanted || std::chrono::steady_clock::now() >= giveUpAt) return shape;
      std::this_thread::sleep_for(20ms);
    }
  }

  // Waits until the window shows what the headless lesson shows; the differences if it never does.
  std::string waitUntilShown(XSession::WindowId window, const Expected& expected, ReadBack& seen) {
    const auto giveUpAt = std::chrono::steady_clock::now() + showTimeout;
    for (;;) {
      seen = readBack(x_->capture(window), expected.grid.background());
      const std::string report = differences(seen, expected);
      if (report.empty() || std::chrono::steady_clock::now() >= giveUpAt) return report;
      std::this_thread::sleep_for(50ms);
    }
  }

  // The lesson's window once it shows `text`. SDL may put a new window in the
  // place of the first one it opened, so the window is looked for again until then.
  std::optional<XSession::WindowId> windowShowing(const std::string& text) {
    const auto giveUpAt = std::chrono::steady_clock::now() + startTimeout;
    while (std::chrono::steady_clock::now() < giveUpAt) {
      const auto window = x_->findWindow(title, startTimeout);
      if (window && waitForText(*window, text)) return window;
    }
    return std::nullopt;
  }

  // From the caps-lock notice to the directions, as KAVLOM of section OPC.
  void registerKavlom() {
    for (const char* key : {"x", "S", "K", "A", "V", "L", "O", "M", "Return", "O", "P", "C", "Return"}) x_->pressKey(key);
  }

  // A new window's lesson, KAVLOM registered, at the directions.
  void atTheDirections(std::unique_ptr<ChildProcess>& velmora, XSession::WindowId& window) {
    velmora = startVelmora();
    const auto shown = windowShowing(capsLockNotice);
    ASSERT_TRUE(shown) << "no window: " << velmora->output();
    window = *shown;
    x_->focus(window);
    registerKavlom();
    ASSERT_TRUE(waitForText(window, "DIRECTIONS:"));
  }

  // That lesson ended by `signal` at the directions: the window goes and the
  // run ends with the signal's status. `output`: what it printed.
  void signalledAtTheDirections(int signal, std::string& output) {
    std::unique_ptr<ChildProcess> velmora;
    XSession::WindowId window{};
    ASSERT_NO_FATAL_FAILURE(atTheDirections(velmora, window));
    kill(velmora->pid(), signal);
    const auto status = velmora->waitForExit(exitTimeout);
    ASSERT_TRUE(status) << "still running after the signal";
    EXPECT_EQ(*status, 128 + signal) << velmora->output();
    EXPECT_FALSE(x_->windowExists(window));
    output = velmora->output();
  }

  std::unique_ptr<XSession> x_;
  const velmora_test::ScratchFolder scratch_{"velmora-drive"};
  const std::filesystem::path drive_ = scratch_.path();
};

TEST_F(WindowOnXvfb, showsTheLessonAsTheHeadlessRunDoesTakesKeysAndEndsWithStatus0WhenClosed) {
  auto velmora = startVelmora();
  const auto window = windowShowing(capsLockNotice);
  ASSERT_TRUE(window) << "no window: " << velmora->output();
  const Screenshot first = x_->capture(*window);
  EXPECT_EQ(first.width, 960) << "a 1366 x 768 desktop holds the picture at factor 3 below the title bar";
  EXPECT_EQ(first.height, 720);
  x_->focus(*window);

  for (std::size_t stage = 0; stage < stages.size(); ++stage) {
    for (const auto& key : stages[stage]) x_->pressKey(key.xName);
    const Expected expected = headlessAfter(stage + 1);
    ReadBack seen;
    ASSERT_EQ(waitUntilShown(*window, expected, seen), "") << "after stage " << stage;
    EXPECT_GT(seen.exactBackground, pix::pictureWidth * pix::pictureHeight * 3 / 4) << "blue 0000AA fills the screen";
    EXPECT_EQ(expected.grid.background(), blue);
    // Until the opening screens are built the lesson starts elsewhere.
    if (stage == 0 && expected.grid.rowText(10).starts_with(capsLockNotice)) {
      EXPECT_EQ(readRow(seen, 10).substr(0, 33), capsLockNotice);
    }
  }

  x_->askToClose(*window);
  const auto status = velmora->waitForExit(exitTimeout);
  ASSERT_TRUE(status) << "still running after its window was closed";
  EXPECT_EQ(*status, 0) << velmora->output();
  EXPECT_FALSE(x_->windowExists(*window));
}

TEST_F(WindowOnXvfb, aSignalAfterRegistrationWritesTheResultFileClosesTheWindowAndEndsWithTheSignal) {
  for (const int signal : {SIGTERM, SIGUSR1}) {
    SCOPED_TRACE(strsignal(signal));
    std::string output;
    ASSERT_NO_FATAL_FAILURE(signalledAtTheDirections(signal, output));
    const auto file = drive_ / "USER_PRG" / "SCORES" / "CKAVLOM.GN1";
    const std::string bytes = velmora_test::fileBytes(file);
    EXPECT_NE(bytes.find("\r\nSTOPPED AT # 0 \r\n"), std::string::npos) << bytes;
    EXPECT_NE(output.find(file.string()), std::string::npos) << output;
    std::filesystem::remove(file);
  }
}

// A classmate's link at the student's name is left alone, as in the terminal: the file takes the next name.
TEST_F(WindowOnXvfb, aLinkPlantedAtTheStudentsNameIsLeftAloneAndTheNextNameTaken) {
  const auto scores = drive_ / "USER_PRG" / "SCORES";
  std::ofstream(drive_ / "victim") << "a classmate's trap";
  std::filesystem::create_symlink("../../victim", scores / "CKAVLOM.GN1");
  std::string output;
  ASSERT_NO_FATAL_FAILURE(signalledAtTheDirections(SIGTERM, output));
  const auto written = scores / "CKAVL~1.GN1";
  EXPECT_NE(output.find(written.string()), std::string::npos) << output;
  EXPECT_TRUE(std::filesystem::exists(written));
  EXPECT_EQ(std::filesystem::read_symlink(scores / "CKAVLOM.GN1"), "../../victim");
  EXPECT_EQ(velmora_test::fileBytes(drive_ / "victim"), "a classmate's trap");
  std::filesystem::remove(written);
  std::filesystem::remove(scores / "CKAVLOM.GN1");
}

// The desktop session ends (a logout) or its X server goes: to the lesson, a hang-up.
TEST_F(WindowOnXvfb, theDisplayGoingAwayIsAHangUpThatWritesTheResultOnceAndNoMore) {
  const auto file = drive_ / "USER_PRG" / "SCORES" / "CKAVLOM.GN1";
  for (const bool atTheTeachersMenu : {false, true}) {
    SCOPED_TRACE(atTheTeachersMenu ? "at the teacher's menu, the file written" : "after registration");
    if (!x_) {
      std::string whyNot;
      x_ = XSession::start(whyNot, screen());
      ASSERT_TRUE(x_) << whyNot;
    }
    std::unique_ptr<ChildProcess> velmora;
    XSession::WindowId window{};
    ASSERT_NO_FATAL_FAILURE(atTheDirections(velmora, window));
    std::string written;
    std::filesystem::file_time_type writtenAt;
    if (atTheTeachersMenu) {
      x_->pressKey("F10");
      ASSERT_TRUE(waitForText(window, "PRESS <ENTER> PLEASE."));
      x_->pressKey("Return");
      ASSERT_TRUE(waitForText(window, "YOUR CHOICE"));
      // Set well back, so that a rewrite would show however soon it came.
      std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::hours(48));
      written = velmora_test::fileBytes(file);
      writtenAt = std::filesystem::last_write_time(file);
    }

    ASSERT_TRUE(x_->stopServer());
    x_.reset();
    const auto status = velmora->waitForExit(exitTimeout);
    ASSERT_TRUE(status) << "still running after its display went";
    EXPECT_EQ(*status, 128 + SIGHUP) << velmora->output();
    EXPECT_NE(velmora->output().find("display"), std::string::npos) << velmora->output();
    if (atTheTeachersMenu) {
      EXPECT_EQ(velmora_test::fileBytes(file), written);
      EXPECT_EQ(std::filesystem::last_write_time(file), writtenAt);
      EXPECT_EQ(velmora->output().find("written"), std::string::npos) << velmora->output();
    } else {
      EXPECT_NE(velmora_test::fileBytes(file).find("\r\nSTOPPED AT # 0 \r\n"), std::string::npos) << velmora_test::fileBytes(file);
      EXPECT_NE(velmora->output().find(file.string()), std::string::npos) << velmora->output();
      std::filesystem::remove(file);
    }
  }
}

TEST_F(WindowOnXvfb, aFatalFailureStaysInTheWindowUntilAKeyIsPressed) {
  auto velmora = startVelmora();
  const auto window = windowShowing(capsLockNotice);
  ASSERT_TRUE(window) << "no window: " << velmora->output();
  x_->focus(*window);
  const auto shows = [&](const std::string& text) { return waitForText(*window, text); };
  // The share vanishes during the lesson, so the result file cannot be written.
  std::filesystem::remove_all(drive_ / "USER_PRG");
  x_->pressKey("F10");
  ASSERT_TRUE(shows("PRESS <ENTER> PLEASE."));
  x_->pressKey("Return");
  ASSERT_TRUE(shows("Error 76  at pgm-ctr: 0")) << velmora->output();
  EXPECT_FALSE(velmora->waitForExit(300ms)) << "the report went before anyone could read it";

  x_->pressKey("space");
  const auto status = velmora->waitForExit(exitTimeout);
  ASSERT_TRUE(status) << "still running after a key on the report";
  EXPECT_EQ(*status, 1);
  EXPECT_NE(velmora->output().find("the folder was not found"), std::string::npos) << velmora->output();
  // The result waits in the account's state folder, as the report says, for the next run to write.
  const auto waiting = drive_ / "state" / "velmora" / "waiting-results";
  ASSERT_TRUE(std::filesystem::exists(waiting));
  const auto kept = std::filesystem::directory_iterator(waiting)->path();
  EXPECT_NE(velmora->output().find("the result is kept in " + kept.string()), std::string::npos)
      << velmora->output();
  std::filesystem::create_directories(drive_ / "USER_PRG" / "SCORES");
  auto next = startVelmora();
  const auto again = windowShowing(capsLockNotice);
  ASSERT_TRUE(again) << "no window: " << next->output();
  const auto written = drive_ / "USER_PRG" / "SCORES" / ".GN1";
  EXPECT_TRUE(std::filesystem::exists(written));
  EXPECT_NE(next->output().find("the result that waited in " + kept.string() + " was written to " + written.string()),
            std::string::npos)
      << next->output();
  x_->askToClose(*again);
  EXPECT_TRUE(next->waitForExit(exitTimeout));
}

TEST_F(WindowOnXvfb, loadsNoGlDriverAndSleepsWhileItWaitsForAKey) {
  // The sound system is left to look for a device, as on a desktop.
  auto velmora = startVelmora(false);
  const auto window = x_->findWindow(title, startTimeout);
  ASSERT_TRUE(window) << "no window: " << velmora->output();
  ASSERT_TRUE(waitForText(*window, capsLockNotice));

  const velmora_test::ProcessFigures program(velmora->pid());
  EXPECT_EQ(program.glLibraryLoaded(), std::nullopt);
  // The lesson's alone, which on X watches the signals as it waits: no sound or drawing threads while nothing sounds.
  EXPECT_EQ(program.threads(), 1);

  // The caps-lock notice waits for a key: nothing is due until one comes.
  std::this_thread::sleep_for(200ms);
  const long before = program.contextSwitches();
  std::this_thread::sleep_for(1500ms);
  EXPECT_LE(program.contextSwitches() - before, 2) << "woke up while waiting for a key";
}

TEST_F(WindowOnXvfb, altEnterFillsTheScreenWithThePictureAndComesBackWithoutTypingAKey) {
  std::string whyNot;
  if (!x_->startWindowManager(whyNot)) GTEST_SKIP() << "no window manager for full screen: " << whyNot;
  auto velmora = startVelmora();
  const auto window = x_->findWindow(title, startTimeout);
  ASSERT_TRUE(window) << "no window: " << velmora->output();
  x_->focus(*window);
  const Expected notice = headlessAfter(1);
  ReadBack seen;
  ASSERT_EQ(waitUntilShown(*window, notice, seen), "");
  const XSession::WindowShape windowed{960, 720, false};
  ASSERT_EQ(x_->shapeOf(*window), windowed);

  const XSession::WindowShape fullScreen{x_->screenWidth(), x_->screenHeight(), true};
  for (const auto& [wanted, what] : {std::pair{fullScreen, "full screen"}, std::pair{windowed, "back in its window"}}) {
    x_->pressKey("Return", {"Alt_L"});
    EXPECT_EQ(waitForShape(*window, wanted), wanted) << what;
    // Still the caps-lock notice, which any key would have ended.
    EXPECT_EQ(waitUntilShown(*window, notice, seen), "") << what;
    EXPECT_GT(seen.exactBackground, pix::pictureWidth * pix::pictureHeight * 3 / 4) << what;
  }

  x_->pressKey("x");
  EXPECT_EQ(waitUntilShown(*window, headlessAfter(2), seen), "") << "keys go on to the lesson";
}

// A desktop of 65 536 colours, whose pixels are not the picture's: they are converted as they are shown.
class WindowOnSixteenBitXvfb : public WindowOnXvfb {
 protected:
  std::string screen() const override { return "1024x768x16"; }
};

TEST_F(WindowOnSixteenBitXvfb, showsTheLessonAndTakesKeys) {
  auto velmora = startVelmora();
  const auto window = x_->findWindow(title, startTimeout);
  ASSERT_TRUE(window) << "no window: " << velmora->output();
  x_->focus(*window);
  ASSERT_TRUE(waitForText(*window, capsLockNotice));
  x_->pressKey("x");
  ReadBack seen;
  EXPECT_EQ(waitUntilShown(*window, headlessAfter(2), seen), "");
}

TEST(WindowDisplay, withoutADesktopSaysSoAndEndsWithStatus2) {
  ChildProcess velmora({VELMORA_BINARY, "--display", "window"},
                       {{"SDL_VIDEODRIVER=x11"}, {"DISPLAY", "WAYLAND_DISPLAY"}});
  const auto status = velmora.waitForExit(exitTimeout);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 2);
  EXPECT_NE(velmora.output().find("cannot open a window"), std::string::npos) << velmora.output();
}

}  // namespace
