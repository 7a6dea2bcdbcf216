// The real window on a private X server: what it shows, the keys it takes
// and how it ends, against the same lesson run headless.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "child_process.h"
#include "console/keystroke.h"
#include "console/window/glyphs.h"
#include "console/window/picture.h"
#include "console/window/scaling.h"
#include "scenario.h"
#include "x_session.h"

namespace {

using namespace std::chrono_literals;
using console::Keystroke;
using velmora_test::ChildProcess;
using velmora_test::Screenshot;
using velmora_test::XSession;
namespace cw = console::window;

constexpr const char* title = "Velmora";
constexpr const char* capsLockNotice = "CAPS LOCK ON, THEN PRESS ANY KEY.";
constexpr int blue = 1;
constexpr auto startTimeout = 15s;
constexpr auto showTimeout = 10s;
constexpr auto exitTimeout = 10s;
// The most by which one colour channel may differ and still match: 0xAA and 0x92 are 24 apart and
// pass, 0xAA and 0x91 do not.
constexpr int closeEnough = 0x18;

// A key as the student presses it: its X name and the keystroke the lesson gets.
struct TypedKey {
  // The name XStringToKeysym knows, such as BackSpace; for a letter it is the letter itself.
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
  // A new lesson is played from its start on each call, so headlessAfter(3) types the keys of
  // stages 0, 1 and 2.
  velmora_test::Scenario lesson;
  for (std::size_t stage = 0; stage < stageCount; ++stage) {
    std::vector<Keystroke> keystrokes;
    for (const auto& key : stages[stage]) keystrokes.push_back(key.keystroke);
    lesson.whenIdle(keystrokes);
  }
  // The lesson must have come to rest waiting for a key; in any other state its grid would be a
  // picture the window may show just in passing, or not at all.
  EXPECT_EQ(lesson.runLesson(), velmora_test::Scenario::End::waitingForKey);
  return {lesson.console().grid(), lesson.backend().cursorShown()};
}

bool near(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16}) {
    const int difference = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (difference > closeEnough || difference < -closeEnough) return false;
  }
  return true;
}

// The window's pixels taken back to the PC's 320 x 200, each sampled at the
// middle of its block of the letterboxed picture.
struct ReadBack {
  std::vector<bool> lit = std::vector<bool>(cw::pictureWidth * cw::pictureHeight);
  // `exactBackground` demands the very palette colour, while `unclear` counts the samples near
  // neither colour.
  int exactBackground = 0;
  int unclear = 0;

  bool at(int x, int y) const { return lit[static_cast<std::size_t>(y * cw::pictureWidth + x)]; }
};

ReadBack readBack(const Screenshot& shot, int background) {
  const cw::PictureRect area = cw::letterbox(shot.width, shot.height);
  const std::uint32_t backgroundRgb = cw::paletteColour(background);
  ReadBack seen;
  for (int y = 0; y < cw::pictureHeight; ++y) {
    for (int x = 0; x < cw::pictureWidth; ++x) {
      // (2 * x + 1) / (2 * 320) is the middle of block x in whole numbers: in an area 640 wide
      // starting at 0, x = 0 samples column 1 and x = 319 column 639.
      const int sx = area.x + (2 * x + 1) * area.width / (2 * cw::pictureWidth);
      const int sy = area.y + (2 * y + 1) * area.height / (2 * cw::pictureHeight);
      const std::uint32_t pixel = shot.at(sx, sy);
      seen.lit[static_cast<std::size_t>(y * cw::pictureWidth + x)] = near(pixel, cw::textColour);
      seen.exactBackground += pixel == backgroundRgb;
      seen.unclear += !near(pixel, cw::textColour) && !near(pixel, backgroundRgb);
    }
  }
  return seen;
}

// Reads a row of text back from the pixels by the font's glyphs; '?' where none fits.
std::string readRow(const ReadBack& seen, int row) {
  // Rows and columns count from 1. A cell's 8 x 8 flags are packed as the font packs them, the
  // leftmost pixel in bit 0x80, and the result must equal a glyph exactly, so one stray pixel or a
  // cursor in the cell can turn it into '?'.
  const cw::GlyphFont& font = cw::cp437Font();
  std::string text;
  for (int column = 1; column <= console::gridColumns; ++column) {
    cw::Glyph glyph{};
    for (int y = 0; y < cw::glyphPixels; ++y) {
      for (int x = 0; x < cw::glyphPixels; ++x) {
        if (seen.at((column - 1) * 8 + x, (row - 1) * 8 + y))
          glyph[y] = static_cast<std::uint8_t>(glyph[y] | 0x80 >> x);
      }
    }
    // Code 0 is found ahead of the space because both are blank, so it is written as ' '; when
    // nothing fits, the search ends at index 256, past the last glyph.
    const auto code = std::find(font.begin(), font.end(), glyph) - font.begin();
    text += code < 256 ? static_cast<char>(code == 0 ? ' ' : code) : '?';
  }
  return text;
}

// Where the window differs from the headless lesson's picture, row by row; empty when it does not.
std::string differences(const ReadBack& seen, const Expected& expected) {
  cw::Picture picture;
  cw::renderGrid(expected.grid, expected.cursorShown, picture);
  std::string report;
  for (int row = 1; row <= console::gridRows; ++row) {
    int wrong = 0;
    // Just text against not text is compared here. A background clearly off colour is near neither
    // colour and so turns up in `unclear`, reported at the end.
    for (int y = (row - 1) * 8; y < row * 8; ++y) {
      for (int x = 0; x < cw::pictureWidth; ++x)
        wrong += seen.at(x, y) != (picture.at(x, y) == (cw::opaque | cw::textColour));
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
    x_ = XSession::start(whyNot);
    // A skip leaves out the test body but TearDown still runs, which is why it checks for an empty
    // drive_.
    if (!x_) GTEST_SKIP() << "no X server for the window: " << whyNot;
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-drive-XXXXXX").string();
    // mkdtemp writes the folder's real name over the XXXXXX in `pattern`.
    ASSERT_TRUE(mkdtemp(pattern.data()));
    drive_ = pattern;
    std::filesystem::create_directories(drive_ / "USER_PRG" / "SCORES");
  }

  void TearDown() override {
    std::error_code ignored;
    if (!drive_.empty()) std::filesystem::remove_all(drive_, ignored);
  }

  std::unique_ptr<ChildProcess> startVelmora() {
    // The first list sets variables for the child, the second removes them: without
    // WAYLAND_DISPLAY and with the driver named, SDL has to use the private X server.
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{VELMORA_BINARY, "--display", "window", "--step-ns", "1000", "--drive",
                                 "M=" + drive_.string()},
        ChildProcess::Options{{"DISPLAY=" + x_->displayName(), "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=x11"},
                              {"WAYLAND_DISPLAY"}});
  }

  // Waits until the window shows what the headless lesson shows; the differences if it never does.
  std::string waitUntilShown(XSession::WindowId window, const Expected& expected, ReadBack& seen) {
    // The window draws in its own time, so captures are repeated. One is taken before the clock is
    // looked at, and `seen` is left holding the one that the returned report describes.
    const auto giveUpAt = std::chrono::steady_clock::now() + showTimeout;
    for (;;) {
      seen = readBack(x_->capture(window), expected.grid.background());
      const std::string report = differences(seen, expected);
      if (report.empty() || std::chrono::steady_clock::now() >= giveUpAt) return report;
      std::this_thread::sleep_for(50ms);
    }
  }

  // Waits until some row of the window reads `text`.
  bool shows(XSession::WindowId window, const std::string& text) {
    const auto giveUpAt = std::chrono::steady_clock::now() + showTimeout;
    for (;;) {
      // SDL may close this window while it is being watched; returning at once lets windowShowing
      // look for its successor.
      if (!x_->windowExists(window)) return false;
      // The background passed in affects just the two counts; readRow goes by `lit`, so text is
      // found on a background of another colour too.
      const ReadBack seen = readBack(x_->capture(window), blue);
      for (int row = 1; row <= console::gridRows; ++row) {
        if (readRow(seen, row).find(text) != std::string::npos) return true;
      }
      if (std::chrono::steady_clock::now() >= giveUpAt) return false;
      std::this_thread::sleep_for(50ms);
    }
  }

  // The lesson's window once it shows `text`. SDL may put a new window in the
  // place of the first one it opened, so the window is looked for again until then.
  std::optional<XSession::WindowId> windowShowing(const std::string& text) {
    const auto giveUpAt = std::chrono::steady_clock::now() + startTimeout;
    while (std::chrono::steady_clock::now() < giveUpAt) {
      const auto window = x_->findWindow(title, startTimeout);
      if (window && shows(*window, text)) return window;
    }
    return std::nullopt;
  }

  std::unique_ptr<XSession> x_;
  std::filesystem::path drive_;
};

TEST_F(WindowOnXvfb, showsTheLessonAsTheHeadlessRunDoesTakesKeysAndEndsWithStatus0WhenClosed) {
  auto velmora = startVelmora();
  const auto window = windowShowing(capsLockNotice);
  ASSERT_TRUE(window) << "no window: " << velmora->errorOutput();
  const Screenshot first = x_->capture(*window);
  EXPECT_EQ(first.width, 640) << "a 1024 x 768 desktop fits the picture at factor 2";
  EXPECT_EQ(first.height, 480);
  // No window manager runs here to hand out the focus, and faked keys go to the window that has
  // it.
  x_->focus(*window);

  // Keys go in a stage at a time and the window must match before the next ones: stage 1 sends x,
  // then waits for the picture of headlessAfter(2).
  for (std::size_t stage = 0; stage < stages.size(); ++stage) {
    for (const auto& key : stages[stage]) x_->pressKey(key.xName);
    const Expected expected = headlessAfter(stage + 1);
    ReadBack seen;
    ASSERT_EQ(waitUntilShown(*window, expected, seen), "") << "after stage " << stage;
    // 320 * 200 * 3 / 4: more than 48000 samples must be exactly blue, which the tolerance of
    // near() would not prove.
    EXPECT_GT(seen.exactBackground, cw::pictureWidth * cw::pictureHeight * 3 / 4) << "blue 0000AA fills the screen";
    EXPECT_EQ(expected.grid.background(), blue);
    // Until the opening screens are built the lesson starts elsewhere.
    if (stage == 0 && expected.grid.rowText(10).starts_with(capsLockNotice)) {
      EXPECT_EQ(readRow(seen, 10).substr(0, 33), capsLockNotice);
    }
  }

  x_->askToClose(*window);
  const auto status = velmora->waitForExit(exitTimeout);
  ASSERT_TRUE(status) << "still running after its window was closed";
  EXPECT_EQ(*status, 0) << velmora->errorOutput();
  EXPECT_FALSE(x_->windowExists(*window));
}

TEST_F(WindowOnXvfb, aSignalAfterRegistrationWritesTheResultFileClosesTheWindowAndEndsWithTheSignal) {
  for (const int signal : {SIGTERM, SIGUSR1}) {
    SCOPED_TRACE(strsignal(signal));
    auto velmora = startVelmora();
    const auto window = windowShowing(capsLockNotice);
    ASSERT_TRUE(window) << "no window: " << velmora->errorOutput();
    x_->focus(*window);
    // x passes the notice and S the title; the KAVLOM typed next comes back in the file name
    // CKAVLOM.GN1.
    for (const char* key : {"x", "S", "K", "A", "V", "L", "O", "M", "Return", "O", "P", "C", "Return"}) x_->pressKey(key);
    // Waiting for this screen makes sure that the keys have been taken in before the signal; sent
    // sooner, it could come before registration was over.
    ASSERT_TRUE(shows(*window, "DIRECTIONS:"));

    velmora->sendSignal(signal);
    const auto status = velmora->waitForExit(exitTimeout);
    ASSERT_TRUE(status) << "still running after the signal";
    // The shell's convention for an end by signal: SIGTERM is 15, so 143.
    EXPECT_EQ(*status, 128 + signal) << velmora->errorOutput();
    EXPECT_FALSE(x_->windowExists(*window));
    const auto file = drive_ / "USER_PRG" / "SCORES" / "CKAVLOM.GN1";
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(bytes.find("\r\nSTOPPED AT # 0 \r\n"), std::string::npos) << bytes;
    EXPECT_NE(velmora->errorOutput().find(file.string()), std::string::npos) << velmora->errorOutput();
    // Otherwise the next signal's run could pass on the file left by this one.
    std::filesystem::remove(file);
  }
}

TEST_F(WindowOnXvfb, aFatalFailureStaysInTheWindowUntilAKeyIsPressed) {
  auto velmora = startVelmora();
  const auto window = windowShowing(capsLockNotice);
  ASSERT_TRUE(window) << "no window: " << velmora->errorOutput();
  x_->focus(*window);
  // Hides the member of the same name and fixes the window, hence the qualified call inside.
  const auto shows = [&](const std::string& text) { return WindowOnXvfb::shows(*window, text); };
  // The share vanishes during the lesson, so the result file cannot be written.
  std::filesystem::remove_all(drive_ / "USER_PRG");
  x_->pressKey("F10");
  ASSERT_TRUE(shows("PRESS <ENTER> PLEASE."));
  x_->pressKey("Return");
  ASSERT_TRUE(shows("Error 76  at pgm-ctr: 0")) << velmora->errorOutput();
  // No status after 300 ms means that the process is still there, holding the report on the
  // screen.
  EXPECT_FALSE(velmora->waitForExit(300ms)) << "the report went before anyone could read it";

  x_->pressKey("space");
  const auto status = velmora->waitForExit(exitTimeout);
  ASSERT_TRUE(status) << "still running after a key on the report";
  EXPECT_EQ(*status, 1);
  EXPECT_NE(velmora->errorOutput().find("the folder was not found"), std::string::npos) << velmora->errorOutput();
}

TEST(WindowDisplay, withoutADesktopSaysSoAndEndsWithStatus2) {
  // Both display variables are taken away and the driver is pinned to x11, so SDL cannot turn to
  // another one and open a window after all.
  ChildProcess velmora({VELMORA_BINARY, "--display", "window"},
                       {{"SDL_VIDEODRIVER=x11"}, {"DISPLAY", "WAYLAND_DISPLAY"}});
  const auto status = velmora.waitForExit(exitTimeout);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 2);
  EXPECT_NE(velmora.errorOutput().find("cannot open a window"), std::string::npos) << velmora.errorOutput();
}

}  // namespace
