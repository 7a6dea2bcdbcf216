// The SDL back-end in this process, on SDL's offscreen video driver: events
// are injected with SDL_PushEvent as the desktop would send them.
#include "console/window/window_backend.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "console/failures.h"
#include "console/window/picture.h"
#include "console/window/scaling.h"
#include "x_session.h"

// Xlib's macros (None, Bool, ...) clash with names in the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using console::Keystroke;
using console::WindowBackend;

// Nanoseconds in a step, so one step is a millisecond and a deadline such as now() + 30 lies 30 ms
// ahead.
constexpr long long millisecondSteps = 1'000'000;

void pushText(const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
  SDL_PushEvent(&event);
}

// Sends just the key-down half. SDL_PushEvent leaves SDL's own keyboard state alone, so a held Alt
// or Shift shows up nowhere but in keysym.mod.
void pushKey(SDL_Keycode key, std::uint16_t modifiers = KMOD_NONE) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym.sym = key;
  event.key.keysym.mod = modifiers;
  SDL_PushEvent(&event);
}

void pushEvent(std::uint32_t type) {
  SDL_Event event{};
  event.type = type;
  SDL_PushEvent(&event);
}

std::ptrdiff_t threadCount() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return std::distance(begin(tasks), end(tasks));
}

// The back-end's one window.
SDL_Window* theWindow() {
  // SDL numbers windows from 1, and an id whose window is gone gives null, so the search steps
  // over windows closed earlier.
  for (Uint32 id = 1; id < 64; ++id) {
    if (SDL_Window* window = SDL_GetWindowFromID(id)) return window;
  }
  return nullptr;
}

// How many pixels of the window's surface differ from the grid's picture scaled to its size.
int pixelsUnlikeTheGrid(const console::TextGrid& grid, bool cursorShown) {
  namespace cw = console::window;
  SDL_Surface* surface = SDL_GetWindowSurface(theWindow());
  // -1 rather than 0, so that a missing or unexpected surface fails the tests' comparison with 0
  // instead of passing as a perfect match.
  if (!surface || surface->format->BytesPerPixel != 4) return -1;
  cw::Picture picture;
  cw::renderGrid(grid, cursorShown, picture);
  std::vector<std::uint32_t> expected(static_cast<std::size_t>(surface->w * surface->h));
  cw::Canvas canvas{expected.data(), surface->w, surface->w, surface->h};
  cw::PictureScaler(surface->w, surface->h).paintAll(picture, canvas);
  int differ = 0;
  for (int y = 0; y < surface->h; ++y) {
    // SDL's rows lie `pitch` bytes apart and may carry padding, while `expected` is packed at
    // surface->w pixels a row; hence the two ways of indexing.
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface->pixels) +
                                                            y * surface->pitch);
    for (int x = 0; x < surface->w; ++x)
      differ += (row[x] & 0xFFFFFF) != (expected[static_cast<std::size_t>(y * surface->w + x)] & 0xFFFFFF);
  }
  return differ;
}

class WindowBackendTest : public ::testing::Test {
 protected:
  // Runs before the first fixture object is made, so the drivers are chosen before this suite's
  // first WindowBackend starts.
  static void SetUpTestSuite() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }

  WindowBackend window{millisecondSteps};
};

TEST_F(WindowBackendTest, keysArriveInTheOrderTypedAndAltEnterIsNoKey) {
  // One text event can carry several keys: the UTF-8 bytes C3 A9 are é, code 0x82 in code page
  // 437, so two keystrokes are expected from it.
  pushText("S\xC3\xA9");
  pushKey(SDLK_F10);
  pushKey(SDLK_RETURN, KMOD_LALT);
  pushKey(SDLK_BACKSPACE);
  pushKey(SDLK_LSHIFT, KMOD_LSHIFT);
  pushText("\xE2\x82\xAC");
  pushKey(SDLK_RETURN);
  // Seven events, five keystrokes: Alt+Enter, Shift on its own and the euro sign, which code page
  // 437 lacks, leave nothing behind, while the plain Enter at the end still arrives.
  const Keystroke expected[] = {Keystroke::of('S'), Keystroke::of(0x82), console::f10Key, Keystroke::of(8),
                                console::enterKey};
  for (const Keystroke key : expected) EXPECT_EQ(window.readKey(), key);
  EXPECT_EQ(window.readKey(), std::nullopt);
}

TEST_F(WindowBackendTest, closingTheWindowInterruptsTheRunWithSignal0) {
  pushText("A");
  // The A typed before the close is still unread, yet readKey has to throw: closing goes before
  // waiting keys.
  pushEvent(SDL_QUIT);
  // One SDL_QUIT serves both attempts, so the back-end must remember the close: the second call, a
  // wait without a deadline, would otherwise block.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      attempt == 0 ? (void)window.readKey() : window.waitForInput(std::nullopt);
      FAIL() << "not interrupted, attempt " << attempt;
    } catch (const console::RunInterrupted& interrupted) {
      EXPECT_EQ(interrupted.signal, 0);
    }
  }
}

TEST_F(WindowBackendTest, aWaitEndsAtItsDeadlineOrAtAKeyAndGoesOnWithoutFocus) {
  SDL_Event focusLost{};
  focusLost.type = SDL_WINDOWEVENT;
  focusLost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  SDL_PushEvent(&focusLost);
  const console::Steps shortDeadline = window.now() + 30;
  // Ending early on the focus event would leave now() short of the deadline.
  window.waitForInput(shortDeadline);
  EXPECT_GE(window.now(), shortDeadline);

  // A minute away, so coming back before it can be put down to the key pushed after 50 ms.
  const console::Steps farDeadline = window.now() + 60'000;
  std::thread typist([] {
    std::this_thread::sleep_for(50ms);
    pushText("Q");
  });
  window.waitForInput(farDeadline);
  typist.join();
  EXPECT_LT(window.now(), farDeadline);
  EXPECT_EQ(window.readKey(), Keystroke::of('Q'));
}

TEST_F(WindowBackendTest, aBeepLetsTheProgramGoOnAndTheEndOfRunLetsItSound) {
  // Both limits count from before the beep: beep() must return within 200 ms, and finish() must
  // hold on until at least 250 ms have gone by.
  const auto start = std::chrono::steady_clock::now();
  window.beep();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 200ms);
  window.finish();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
}

TEST_F(WindowBackendTest, theSoundSystemRunsOnlyWhileABeepSounds) {
  const auto threads = threadCount();
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "started before any beep";
  window.beep();
  EXPECT_NE(SDL_WasInit(SDL_INIT_AUDIO), 0u);
  EXPECT_GT(threadCount(), threads) << "the sound device plays on a thread of its own";
  window.finish();
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "still running after the end of run's beep";
  EXPECT_EQ(threadCount(), threads);

  // A wait that outlasts the beep stops the sound system by itself.
  window.beep();
  window.waitForInput(window.now() + 500);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << "still running after a wait beyond the beep";
  EXPECT_EQ(threadCount(), threads);
}

TEST_F(WindowBackendTest, drawsInTheWindowsOwnSurfaceWithoutARendererAndShowsEachChange) {
  ASSERT_TRUE(theWindow());
  EXPECT_EQ(SDL_GetRenderer(theWindow()), nullptr) << "a renderer brings the GL stack";
  console::TextGrid grid;
  grid.setBackground(1);
  grid.locate(10, 5);
  grid.print("CAPS LOCK ON, THEN PRESS ANY KEY.");
  window.present(grid, false);
  // The pixels are compared after a 40 ms wait, which gives the back-end time to put a frame on
  // the window.
  window.waitForInput(window.now() + 40);
  EXPECT_EQ(pixelsUnlikeTheGrid(grid, false), 0);

  // Changes that come faster than frames are all shown by the next one.
  grid.setCell(10, 5, 'X');
  window.present(grid, true);
  grid.locate(25, 40);
  grid.print("Z");
  window.present(grid, true);
  window.waitForInput(window.now() + 40);
  EXPECT_EQ(pixelsUnlikeTheGrid(grid, true), 0);

  // No cell changes here, just the background and the cursor, and that has to repaint the window
  // too.
  grid.setBackground(6);
  window.present(grid, false);
  window.waitForInput(window.now() + 40);
  EXPECT_EQ(pixelsUnlikeTheGrid(grid, false), 0);
}

TEST_F(WindowBackendTest, drawsAGridAndWaitsForAKeyWithoutOne) {
  console::TextGrid grid;
  grid.setBackground(1);
  grid.print("VELMORA");
  window.present(grid, true);
  std::thread typist([] {
    std::this_thread::sleep_for(30ms);
    pushKey(SDLK_ESCAPE);
  });
  window.waitForInput(std::nullopt);
  typist.join();
  EXPECT_EQ(window.readKey(), Keystroke::of(27));
}

}  // namespace

namespace {

// SDL 2.26 may send its wake-up to a window that has just gone; the X server's
// refusal must not end the run, as Xlib's own error handler would (seen in the
// window tests on a busy machine, which the run here cannot bring about at will).
TEST(WindowOnXvfbInThisProcess, anXProtocolErrorLeavesTheRunGoingOn) {
  std::string whyNot;
  const auto x = velmora_test::XSession::start(whyNot);
  if (!x) GTEST_SKIP() << whyNot;
  setenv("DISPLAY", x->displayName().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  WindowBackend window{millisecondSteps};
  SDL_SysWMinfo info;
  // SDL fills the structure in only when it carries the version the caller was built with.
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(theWindow(), &info)) << SDL_GetError();
  ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
  Display* display = info.info.x11.display;

  // Xlib can't be asked for the handler without setting one, so it is swapped out and put straight
  // back.
  const XErrorHandler handler = XSetErrorHandler(nullptr);
  XSetErrorHandler(handler);
  // Called directly first: Xlib's default handler would end the process on such an error instead
  // of returning 0.
  XErrorEvent refused{};
  refused.type = 0;
  refused.display = display;
  refused.error_code = BadWindow;
  refused.request_code = 25;  // SendEvent
  EXPECT_EQ(handler(display, &refused), 0) << "the handler in place returns";

  // And a real refusal on the window's own connection.
  XEvent wakeUp{};
  wakeUp.xclient.type = ClientMessage;
  wakeUp.xclient.format = 32;
  const Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(display, gone);
  // The server handles requests in order, so the window is gone by now and this send is refused
  // with BadWindow.
  XSendEvent(display, gone, False, NoEventMask, &wakeUp);
  // Errors arrive later than the call that caused them; XSync waits for the server, so the handler
  // runs here, before the key is read.
  XSync(display, False);
  pushText("A");
  EXPECT_EQ(window.readKey(), Keystroke::of('A')) << "the run goes on";
}

}  // namespace
