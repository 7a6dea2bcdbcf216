#include "console/window/window_backend.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "console/failures.h"
#include "console/host/signal_watch.h"
#include "console/picture/scaling.h"
#include "console/window/sdl_keys.h"
#include "console/window/signal_wake.h"
#include "console/window/speaker.h"
#include "console/window/window_surface.h"
#include "console/window/x_display.h"

namespace console {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr const char* windowTitle = "Velmora";
constexpr int fallbackRefreshHz = 60;

std::optional<Clock::time_point> earliest(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

}  // namespace

struct WindowBackend::State {
  long long stepNs = 1;
  Clock::time_point start = Clock::now();

  bool sdlUp = false;
  SDL_Window* window = nullptr;
  window::WindowSurface surface;
  Clock::duration frameInterval{};
  Clock::time_point nextFrameAt{};

  window::Speaker speaker;

  std::deque<Keystroke> keys;
  bool closed = false;
  std::optional<SignalWatch> signals;
  std::optional<window::SignalWake> signalWake;
  std::unique_ptr<window::XDisplay> xDisplay;
  bool displayLost = false;

  ~State() { close(); }

  [[noreturn]] void fail(const std::string& what) {
    const std::string reason = what + ": " + SDL_GetError();
    close();
    throw WindowUnavailable(reason);
  }

  void open() {
    // The signals are velmora's own: a request to stop ends the run as closing the window does.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    signals.emplace();
    // The lesson goes on when the window loses focus, as on the PC.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // An ordinary desktop program: leave the desktop's compositor on.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    sdlUp = true;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) fail("cannot open a window");
    drawInSoftware();
    openWindow();
    xDisplay = window::XDisplay::of(window);
    // On X the wait watches the signals itself; SDL's own wait is woken by an event.
    if (!xDisplay) signalWake.emplace(*signals);
    SDL_StartTextInput();
  }

  // The window's own surface is drawn in and copied to the screen as it is,
  // without the GL stack SDL would otherwise load to present it. Wayland gives
  // a window no surface of its own, only one through the GPU.
  static void drawInSoftware() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::string_view(driver) != "wayland")
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  }

  void openWindow() {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{};
    const int scale = picture::windowScale(usable.w, usable.h);
    window = SDL_CreateWindow(windowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              picture::aspectWidth * scale, picture::aspectHeight * scale,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) fail("cannot open a window");
    SDL_SetWindowMinimumSize(window, picture::aspectWidth, picture::aspectHeight);
    if (!surface.attach(window)) fail("cannot draw in the window");
    SDL_DisplayMode mode{};
    const int hz = SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window)), &mode) == 0 &&
                           mode.refresh_rate > 0
                       ? mode.refresh_rate
                       : fallbackRefreshHz;
    frameInterval = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / hz;
  }

  void close() {
    if (!sdlUp) return;
    signalWake.reset();
    speaker.stop();
    surface.detach();
    // A display that has gone is left as it is: Xlib would end the process on SDL's other connection.
    if (!displayLost) {
      if (window) SDL_DestroyWindow(window);
      SDL_Quit();
      xDisplay.reset();
    }
    signals.reset();
    window = nullptr;
    sdlUp = false;
  }

  Clock::time_point timeOf(Steps steps) const { return start + nanoseconds(steps * stepNs); }

  // Never faster than the display refreshes: a change that comes too soon is
  // drawn when the next frame is due.
  void drawIfDue(Clock::time_point now) {
    if (displayLost || !surface.hasSomethingToShow() || now < nextFrameAt) return;
    surface.show();
    nextFrameAt = now + frameInterval;
  }

  std::optional<Clock::time_point> nextChore() const {
    std::optional<Clock::time_point> at;
    if (surface.hasSomethingToShow()) at = nextFrameAt;
    return earliest(at, speaker.quietAt());
  }

  void toggleFullScreen() {
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    surface.resized();
  }

  void keyDown(const SDL_KeyboardEvent& key) {
    if (window::isFullScreenToggle(key.keysym.sym, key.keysym.mod)) {
      if (!key.repeat) toggleFullScreen();
      return;
    }
    if (const auto keystroke = window::keystrokeForKey(key.keysym.sym, key.keysym.mod)) keys.push_back(*keystroke);
  }

  void handle(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT: closed = true; break;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED) surface.exposed();
        if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) surface.resized();
        break;
      case SDL_KEYDOWN: keyDown(event.key); break;
      case SDL_TEXTINPUT: typed(event.text.text); break;
      default: break;
    }
  }

  void typed(const char* text) {
    const window::TypedText typedText = window::keystrokesForText(text);
    keys.insert(keys.end(), typedText.keys.begin(), typedText.keys.end());
    if (typedText.refused) speaker.beep();
  }

  void pump() {
    SDL_Event event;
    const auto gone = [this] { return displayLost = displayLost || (xDisplay && xDisplay->lost()); };
    while (!gone() && SDL_PollEvent(&event)) handle(event);
    // The desktop session ended or its X server went: to the lesson, a hang-up.
    if (gone()) throw RunInterrupted{SIGHUP};
    if (closed) throw RunInterrupted{0};
    if (const int stop = signals->take().stop) throw RunInterrupted{stop};
  }

  // Blocks until an event or a signal comes or `wake` is reached.
  void sleepUntilEvent(std::optional<Clock::time_point> wake) {
    std::optional<int> timeoutMs;
    if (wake) {
      const auto left = *wake - Clock::now();
      if (left <= Clock::duration::zero()) return;
      const auto ms = std::chrono::duration_cast<milliseconds>(left).count();
      if (ms < 1) {
        std::this_thread::sleep_for(left);
        return;
      }
      timeoutMs = static_cast<int>(std::min<long long>(ms, INT_MAX));
    }
    if (xDisplay) {
      xDisplay->waitForEvent(signals->wakeDescriptor(), timeoutMs);
      return;
    }
    SDL_Event event;
    if (timeoutMs ? SDL_WaitEventTimeout(&event, *timeoutMs) : SDL_WaitEvent(&event)) handle(event);
  }
};

WindowBackend::WindowBackend(long long stepNs) : state_(std::make_unique<State>()) {
  state_->stepNs = stepNs;
  state_->open();
}

WindowBackend::~WindowBackend() { restore(); }

void WindowBackend::restore() { state_->close(); }

bool WindowBackend::displayLost() const { return state_->displayLost; }

void WindowBackend::present(const TextGrid& grid, bool cursorShown) {
  State& s = *state_;
  s.surface.update(grid, cursorShown);
  s.drawIfDue(Clock::now());
}

void WindowBackend::beep() {
  if (state_->sdlUp) state_->speaker.beep();
}

// The window closes with restore(), so only the beep is left to finish here.
void WindowBackend::finish() { state_->speaker.finish(); }

std::optional<Keystroke> WindowBackend::readKey() {
  State& s = *state_;
  if (s.keys.empty()) s.pump();
  if (s.keys.empty()) return std::nullopt;
  const Keystroke key = s.keys.front();
  s.keys.pop_front();
  return key;
}

Steps WindowBackend::now() {
  return std::chrono::duration_cast<nanoseconds>(Clock::now() - state_->start).count() / state_->stepNs;
}

void WindowBackend::waitForInput(std::optional<Steps> deadline) {
  State& s = *state_;
  const std::optional<Clock::time_point> until =
      deadline ? std::optional<Clock::time_point>(s.timeOf(*deadline)) : std::nullopt;
  for (;;) {
    s.pump();
    if (!s.keys.empty()) return;
    const auto now = Clock::now();
    s.drawIfDue(now);
    s.speaker.stopIfQuiet(now);
    if (until && now >= *until) return;
    s.sleepUntilEvent(earliest(until, s.nextChore()));
  }
}

}  // namespace console
