// The window display's cost against the terminal's, measured side by side in
// one run: the same lesson in a desktop window on a private X server and in a
// pseudo-terminal, both at the default step, up to the first item at the fast
// speed. Figures: wake-ups on the caps-lock notice, which waits for a key; CPU
// while the item scrolls; peak memory; threads and GL libraries.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "process_figures.h"
#include "pty_session.h"
#include "scratch_folder.h"
#include "window_reading.h"
#include "x_session.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using velmora_test::ChildProcess;
using velmora_test::ProcessFigures;
using velmora_test::XSession;

constexpr int blue = 1;
// Bounds each single wait, for the window to appear or for one screen's text, and not the whole
// run: the six screens of toTheFastItem may together take close to a minute before the last one
// fails.
constexpr auto screenTimeout = 10s;
// Passes between the notice appearing and the first counter reading, so that the tail of the
// start-up work is not counted as wake-ups.
constexpr auto settle = 300ms;
// One context switch in this span already gives 1 / 3 = 0.33 a second, shown as 0.3, and misses
// the goal of 0. The span is also written out in the table's row label, so change both together.
constexpr auto waitingSpan = 3s;
// At the fast speed an item's answers cross the screen in about 2.3 s.
constexpr auto scrollSpan = 2s;

// One display of the lesson, driven like its user would.
class Display {
 public:
  virtual ~Display() = default;
  // Gives false when the text has not appeared in time; nothing is thrown, and the caller decides
  // what the failure means.
  virtual bool waitFor(const std::string& text) = 0;
  // Letters and digits, '\r' for Enter.
  virtual void type(const std::string& keys) = 0;
  // Lets time pass without disturbing the program.
  virtual void idle(Clock::duration span) = 0;
  virtual pid_t pid() const = 0;
};

class TerminalDisplay final : public Display {
 public:
  TerminalDisplay(const std::string& binary, const std::filesystem::path& drive)
      : session_({binary, "--drive", "M=" + drive.string()}, console::gridRows, console::gridColumns) {}

  bool waitFor(const std::string& text) override { return session_.waitFor(text, screenTimeout); }
  void type(const std::string& keys) override { session_.send(keys); }
  // Collects the program's output while the time passes. With a plain sleep the pseudo-terminal
  // could fill up and block the program in a write, which would distort its CPU figure.
  void idle(Clock::duration span) override {
    session_.collect(std::chrono::duration_cast<std::chrono::milliseconds>(span));
  }
  pid_t pid() const override { return session_.pid(); }

 private:
  bench::PtySession session_;
};

class WindowDisplay final : public Display {
 public:
  // SDL_VIDEODRIVER keeps SDL on X11 and DISPLAY names the private server. The window is looked up
  // last, since it can only appear once the program has been launched.
  WindowDisplay(XSession& x, const std::string& binary, const std::filesystem::path& drive)
      : x_(x),
        program_({binary, "--display", "window", "--drive", "M=" + drive.string()},
                 {{"DISPLAY=" + x.displayName(), "SDL_VIDEODRIVER=x11"}, {"WAYLAND_DISPLAY"}}),
        window_(x.findWindow("Velmora", screenTimeout)) {
    // Simulated keys go to the focused window. If no window was found the object still exists, and
    // its first waitFor reports the failure.
    if (window_) x_.focus(*window_);
  }

  bool waitFor(const std::string& text) override {
    if (!window_) return false;
    const auto giveUpAt = Clock::now() + screenTimeout;
    // The first capture comes before the deadline is looked at. Each capture costs the X server
    // work, so this polling must stay outside the measured spans, which call only idle.
    while (!velmora_test::showsText(x_.capture(*window_), blue, text)) {
      if (Clock::now() >= giveUpAt) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  void type(const std::string& keys) override {
    // X knows the Enter key as Return, while the name of a letter or digit key is the character
    // itself. Punctuation has longer names and would not work here.
    for (const char key : keys) x_.pressKey(key == '\r' ? "Return" : std::string(1, key));
  }
  void idle(Clock::duration span) override { std::this_thread::sleep_for(span); }
  pid_t pid() const override { return program_.pid(); }

 private:
  // Only a reference: the X session must outlive the display.
  XSession& x_;
  // Must stay declared before window_: members are initialised in this order, and the lookup needs
  // the program already launched.
  ChildProcess program_;
  std::optional<XSession::WindowId> window_;
};

struct Figures {
  // Empty means measured. Otherwise the numbers below keep their zeros and must not be read as
  // results.
  std::string failure;
  double wakeUpsPerSecond = 0;
  long threadsWaiting = 0;
  // CPU time over elapsed time: 1 is one core fully used, and several busy threads can exceed it.
  double scrollCpuShare = 0;
  double serverCpuShare = 0;
  long peakKib = 0;
  bool glLoaded = false;
};

double secondsOf(Clock::duration span) { return std::chrono::duration<double>(span).count(); }

// From launch through registration to the first item at the fast speed.
bool toTheFastItem(Display& display) {
  // Each pair holds the keys to type and the text that must show before the next keys go out, so
  // that no key reaches a screen too early. The first key leaves the caps-lock notice, which must
  // therefore be up already.
  const std::pair<const char*, const char*> screens[] = {
      {"x", "PRESS S TO START"},       {"S", "WRITE YOUR LOGIN NAME"}, {"BENCH\r", "WRITE YOUR CLASS SECTION"},
      {"OPA\r", "PRESS C TO CONTINUE"}, {"C", "CHOOSE A SPEED"},        {"3", "Q=UP"},
  };
  for (const auto& [keys, next] : screens) {
    display.type(keys);
    if (!display.waitFor(next)) return false;
  }
  return true;
}

// The order is fixed: the idle figures need the notice still waiting for its key, and
// toTheFastItem then leaves it for good. The server is given only for the window.
Figures measure(Display& display, std::optional<pid_t> server) {
  Figures figures;
  const ProcessFigures program(display.pid());
  if (!display.waitFor("CAPS LOCK ON")) return {"no caps-lock notice"};
  display.idle(settle);
  const long switchesBefore = program.contextSwitches();
  display.idle(waitingSpan);
  // A program blocked until a key comes is not switched in at all and scores 0; one that polled
  // every 20 ms would score about 50.
  figures.wakeUpsPerSecond =
      static_cast<double>(program.contextSwitches() - switchesBefore) / secondsOf(waitingSpan);
  figures.threadsWaiting = program.threads();

  if (!toTheFastItem(display)) return {"did not reach the first item"};
  const long long cpuBefore = program.cpuNanoseconds();
  // Read only now, after the screen captures of toTheFastItem, so that their cost is not charged
  // to the scrolling.
  const long long serverBefore = server ? ProcessFigures(*server).cpuNanoseconds() : 0;
  const auto start = Clock::now();
  display.idle(scrollSpan);
  // A wait may overrun its span, so the shares divide by the time that really passed: 15 ms of CPU
  // in 2 s is 15,000,000 / 1e9 / 2 = 0.0075, or 0.75 % of a core.
  const double elapsed = secondsOf(Clock::now() - start);
  figures.scrollCpuShare = static_cast<double>(program.cpuNanoseconds() - cpuBefore) / 1e9 / elapsed;
  if (server)
    figures.serverCpuShare = static_cast<double>(ProcessFigures(*server).cpuNanoseconds() - serverBefore) / 1e9 / elapsed;
  figures.peakKib = program.peakResidentKib();
  figures.glLoaded = program.glLibraryLoaded().has_value();
  return figures;
}

// The pattern must take exactly one double; a result longer than 63 characters is cut.
std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

// A row with an empty goal only informs: main then prints nothing under "met", whatever met holds.
struct Row {
  std::string figure;
  std::string window;
  std::string terminal;
  std::string goal;
  bool met;
};

// Goals are judged on the window alone; the terminal's column is there for comparison. A peak of 0
// counts as not met. Limits apply to the unrounded values, so 30,700 KiB prints as 30.0 MB and
// still passes the limit of 30,720.
std::vector<Row> tableOf(const Figures& window, const Figures& terminal) {
  const auto megabytes = [](long kib) { return format("%.1f MB", static_cast<double>(kib) / 1024); };
  const auto share = [](double ratio) { return format("%.2f %% of a core", ratio * 100); };
  return {
      {"peak memory (first item, fast speed)", megabytes(window.peakKib), megabytes(terminal.peakKib), "< 30 MB",
       window.peakKib > 0 && window.peakKib < 30 * 1024},
      {"CPU while the item scrolls (2 s, fast)", share(window.scrollCpuShare), share(terminal.scrollCpuShare),
       "< 1 %", window.scrollCpuShare < 0.01},
      {"  the X server meanwhile", share(window.serverCpuShare), "", "", true},
      {"wake-ups a second, caps-lock notice (3 s)", format("%.1f", window.wakeUpsPerSecond),
       format("%.1f", terminal.wakeUpsPerSecond), "0", window.wakeUpsPerSecond == 0},
      {"threads while it waits for a key", std::to_string(window.threadsWaiting),
       std::to_string(terminal.threadsWaiting), "", true},
      {"GL libraries loaded", window.glLoaded ? "yes" : "none", terminal.glLoaded ? "yes" : "none", "none",
       !window.glLoaded},
  };
}

}  // namespace

// The exit code is 1 only when a display could not be measured. A missed goal shows as NO in the
// table and still returns 0, as does a machine without an X server.
int main(int argc, char** argv) {
  const std::string binary = argc > 1 ? argv[1] : "build/velmora";
  const velmora_test::ScratchFolder scratch("velmora-window-bench");
  const auto& drive = scratch.path();
  std::filesystem::create_directories(drive / "USER_PRG" / "SCORES");

  std::string whyNot;
  // The desktop of the earlier figures, whose window is 640 x 480, so that they compare.
  const auto x = XSession::start(whyNot, "800x600x24");
  if (!x) {
    std::printf("window figures skipped: no X server (%s)\n", whyNot.c_str());
    return 0;
  }
  Figures window;
  Figures terminal;
  {
    // The block ends this display before the terminal's begins, so that the two never compete for
    // the processor.
    WindowDisplay display(*x, binary, drive);
    window = measure(display, x->serverPid());
  }
  {
    TerminalDisplay display(binary, drive);
    terminal = measure(display, std::nullopt);
  }

  std::printf("%-44s %-20s %-20s %-10s %s\n", "figure", "window (Xvfb)", "terminal (pty)", "goal", "met");
  std::printf("%s\n", std::string(102, '-').c_str());
  if (!window.failure.empty() || !terminal.failure.empty()) {
    std::printf("the window: %s; the terminal: %s\n", window.failure.empty() ? "measured" : window.failure.c_str(),
                terminal.failure.empty() ? "measured" : terminal.failure.c_str());
    return 1;
  }
  for (const Row& row : tableOf(window, terminal))
    std::printf("%-44s %-20s %-20s %-10s %s\n", row.figure.c_str(), row.window.c_str(), row.terminal.c_str(),
                row.goal.c_str(), row.goal.empty() ? "" : row.met ? "yes" : "NO");
  return 0;
}
