#include "console/window/window_backend.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/failures.h"
#include "console/signal_watch.h"
#include "console/window/beep_tone.h"
#include "console/window/picture.h"
#include "console/window/scaling.h"
#include "console/window/sdl_keys.h"
#include "console/window/signal_wake.h"

namespace console {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr const char* windowTitle = "Velmora";
constexpr int fallbackRefreshHz = 60;
constexpr int audioSampleRate = 44100;
constexpr int audioBufferSamples = 1024;
// The last samples of a beep still sit in the sound device's buffers when the queue runs dry.
constexpr auto audioTailMargin = milliseconds(50);
constexpr std::uint32_t pixelFormat = SDL_PIXELFORMAT_ARGB8888;

std::optional<Clock::time_point> earliest(std::optional<Clock::time_point> a, std::optional<Clock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// What the picture was last drawn from; the cursor's place counts only while it is shown.
struct DrawnFrom {
  std::uint64_t version = ~std::uint64_t{0};
  bool cursorShown = false;
  int cursorRow = 0;
  int cursorColumn = 0;

  friend bool operator==(const DrawnFrom&, const DrawnFrom&) = default;
};

}  // namespace

struct WindowBackend::State {
  long long stepNs = 1;
  Clock::time_point start = Clock::now();

  bool sdlUp = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* screen = nullptr;
  SDL_Texture* enlarged = nullptr;
  window::Prescale enlargedBy{0, 0};

  window::Picture picture;
  DrawnFrom drawnFrom;
  bool dirty = false;
  Clock::duration frameInterval{};
  Clock::time_point nextFrameAt{};

  bool audioAvailable = false;
  SDL_AudioDeviceID audio = 0;
  std::vector<std::int16_t> tone;
  Clock::duration audioTail{};
  Clock::time_point soundingUntil{};
  bool audioRunning = false;

  std::deque<Keystroke> keys;
  bool closed = false;
  std::optional<SignalWatch> signals;
  std::optional<window::SignalWake> signalWake;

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
    signalWake.emplace(*signals);
    openWindow();
    initAudio();
    SDL_StartTextInput();
  }

  void openWindow() {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = SDL_Rect{};
    const int scale = window::windowScale(usable.w, usable.h);
    window = SDL_CreateWindow(windowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              window::aspectWidth * scale, window::aspectHeight * scale,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) fail("cannot open a window");
    SDL_SetWindowMinimumSize(window, window::aspectWidth, window::aspectHeight);
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) fail("cannot draw in the window");
    screen = SDL_CreateTexture(renderer, pixelFormat, SDL_TEXTUREACCESS_STREAMING, window::pictureWidth,
                               window::pictureHeight);
    if (!screen) fail("cannot draw in the window");
    SDL_SetTextureScaleMode(screen, SDL_ScaleModeNearest);
    SDL_DisplayMode mode{};
    const int hz = SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window)), &mode) == 0 &&
                           mode.refresh_rate > 0
                       ? mode.refresh_rate
                       : fallbackRefreshHz;
    frameInterval = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / hz;
  }

  // Without a sound device the lesson runs on silently.
  void initAudio() { audioAvailable = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }

  // The device is opened for each beep and closed once it is quiet, so that no
  // sound thread runs while the lesson waits.
  bool openAudioDevice() {
    if (audio) return true;
    SDL_AudioSpec wanted{};
    wanted.freq = audioSampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = audioBufferSamples;
    SDL_AudioSpec got{};
    audio = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (!audio) return false;
    tone = window::beepTone(got.freq);
    audioTail = 2 * std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(got.samples)) / got.freq +
                audioTailMargin;
    return true;
  }

  void close() {
    if (!sdlUp) return;
    signalWake.reset();
    if (audio) SDL_CloseAudioDevice(audio);
    if (enlarged) SDL_DestroyTexture(enlarged);
    if (screen) SDL_DestroyTexture(screen);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    signals.reset();
    audio = 0;
    enlarged = screen = nullptr;
    renderer = nullptr;
    window = nullptr;
    sdlUp = false;
  }

  Clock::time_point timeOf(Steps steps) const { return start + nanoseconds(steps * stepNs); }

  // The picture enlarged by whole factors, so that the smooth scaling to the
  // window keeps every pixel an even block; the plain picture if that cannot be had.
  SDL_Texture* sharpSource(const window::PictureRect& area) {
    const window::Prescale by = window::prescaleFor(area);
    if (by != enlargedBy) {
      if (enlarged) SDL_DestroyTexture(enlarged);
      enlarged = SDL_CreateTexture(renderer, pixelFormat, SDL_TEXTUREACCESS_TARGET, window::pictureWidth * by.x,
                                   window::pictureHeight * by.y);
      if (enlarged) SDL_SetTextureScaleMode(enlarged, SDL_ScaleModeLinear);
      enlargedBy = by;
    }
    if (!enlarged || SDL_SetRenderTarget(renderer, enlarged) != 0) return screen;
    SDL_RenderCopy(renderer, screen, nullptr, nullptr);
    SDL_SetRenderTarget(renderer, nullptr);
    return enlarged;
  }

  void draw() {
    SDL_UpdateTexture(screen, nullptr, picture.pixels.data(), window::pictureWidth * 4);
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer, &width, &height);
    const window::PictureRect area = window::letterbox(width, height);
    SDL_Texture* source = sharpSource(area);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
    SDL_RenderClear(renderer);
    const SDL_Rect target{area.x, area.y, area.width, area.height};
    SDL_RenderCopy(renderer, source, nullptr, &target);
    SDL_RenderPresent(renderer);
  }

  // Never faster than the display refreshes: a change that comes too soon is
  // drawn when the next frame is due.
  void drawIfDue(Clock::time_point now) {
    if (!dirty || now < nextFrameAt) return;
    draw();
    dirty = false;
    nextFrameAt = now + frameInterval;
  }

  void silenceIfDone(Clock::time_point now) {
    if (!audioRunning || now < soundingUntil + audioTail) return;
    SDL_CloseAudioDevice(audio);
    audio = 0;
    audioRunning = false;
  }

  std::optional<Clock::time_point> nextChore() const {
    std::optional<Clock::time_point> at;
    if (dirty) at = nextFrameAt;
    if (audioRunning) at = earliest(at, soundingUntil + audioTail);
    return at;
  }

  void toggleFullScreen() {
    const bool full = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    dirty = true;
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
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          dirty = true;
        break;
      case SDL_RENDER_TARGETS_RESET: dirty = true; break;
      case SDL_KEYDOWN: keyDown(event.key); break;
      case SDL_TEXTINPUT:
        for (const Keystroke key : window::keystrokesForText(event.text.text)) keys.push_back(key);
        break;
      default: break;
    }
  }

  void pump() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle(event);
    if (closed) throw RunInterrupted{0};
    if (const int stop = signals->take().stop) throw RunInterrupted{stop};
  }

  // Blocks in SDL's event wait until an event comes or `wake` is reached.
  void sleepUntilEvent(std::optional<Clock::time_point> wake) {
    SDL_Event event;
    if (!wake) {
      if (SDL_WaitEvent(&event)) handle(event);
      return;
    }
    const auto left = *wake - Clock::now();
    if (left <= Clock::duration::zero()) return;
    const auto ms = std::chrono::duration_cast<milliseconds>(left).count();
    if (ms < 1) {
      std::this_thread::sleep_for(left);
      return;
    }
    if (SDL_WaitEventTimeout(&event, static_cast<int>(std::min<long long>(ms, INT_MAX)))) handle(event);
  }
};

WindowBackend::WindowBackend(long long stepNs) : state_(std::make_unique<State>()) {
  state_->stepNs = stepNs;
  state_->open();
}

WindowBackend::~WindowBackend() { restore(); }

void WindowBackend::restore() { state_->close(); }

void WindowBackend::present(const TextGrid& grid, bool cursorShown) {
  State& s = *state_;
  const DrawnFrom from{grid.version(), cursorShown, cursorShown ? grid.cursorRow() : 0,
                       cursorShown ? grid.cursorColumn() : 0};
  if (from != s.drawnFrom) {
    window::renderGrid(grid, cursorShown, s.picture);
    s.drawnFrom = from;
    s.dirty = true;
  }
  s.drawIfDue(Clock::now());
}

void WindowBackend::beep() {
  State& s = *state_;
  if (!s.audioAvailable || !s.openAudioDevice()) return;
  const auto now = Clock::now();
  const auto length = milliseconds(window::beepMilliseconds);
  // One beep may wait behind the one that sounds; more would trail far behind the lesson.
  if (s.soundingUntil > now + length) return;
  const auto bytes = static_cast<Uint32>(s.tone.size() * sizeof s.tone[0]);
  if (SDL_QueueAudio(s.audio, s.tone.data(), bytes) != 0) return;
  SDL_PauseAudioDevice(s.audio, 0);
  s.audioRunning = true;
  s.soundingUntil = std::max(s.soundingUntil, now) + length;
}

// The window closes with restore(), so only the beep is left to finish here.
void WindowBackend::finish() {
  State& s = *state_;
  if (!s.audioRunning) return;
  std::this_thread::sleep_until(s.soundingUntil + s.audioTail);
  s.silenceIfDone(Clock::now());
}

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
    s.silenceIfDone(now);
    if (until && now >= *until) return;
    s.sleepUntilEvent(earliest(until, s.nextChore()));
  }
}

LocalTime WindowBackend::localTime() {
  const auto clock = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(clock);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto centis =
      std::chrono::duration_cast<milliseconds>(clock.time_since_epoch()).count() % 1000 / 10;
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
          static_cast<int>(centis)};
}

}  // namespace console
