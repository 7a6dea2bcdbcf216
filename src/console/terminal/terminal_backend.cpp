#include "console/terminal/terminal_backend.h"

#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>

#include "console/cp437.h"
#include "console/failures.h"
#include "console/host/signal_watch.h"
#include "console/lesson_clock.h"
#include "console/terminal/key_decoder.h"
#include "console/terminal/size_notice.h"
#include "console/terminal/terminal_glyphs.h"
#include "console/terminal/terminal_palette.h"
#include "console/terminal/terminal_type.h"
#include "console/terminal/wake_timer.h"

namespace console {

namespace {

constexpr long long nsPerSecond = 1'000'000'000;
constexpr long long beepNs = 250'000'000;
constexpr std::size_t readChunk = 256;

// Signals after which the terminal's size is looked at again: a resize, or a
// continue after Ctrl-Z, when the size may have changed unseen.
constexpr std::array<int, 2> sizeSignals = {SIGWINCH, SIGCONT};

long long monotonicNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * nsPerSecond + t.tv_nsec;
}

timespec durationOf(long long ns) {
  ns = std::max(ns, 0LL);
  return {static_cast<time_t>(ns / nsPerSecond), static_cast<long>(ns % nsPerSecond)};
}

void appendCapability(std::string& bytes, const char* name) {
  const char* capability = tigetstr(name);
  if (capability == nullptr || capability == reinterpret_cast<char*>(-1)) return;
  bytes += capability;
}

// Typed text is read, and the grid drawn, in the character set of the user's locale.
std::string takeLocaleCharacterSet() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) {
    // A UTF-8 locale whose data is not installed still asks for UTF-8.
    std::string named;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* value = std::getenv(variable);
      if (value != nullptr && *value != '\0') {
        named = value;
        break;
      }
    }
    std::transform(named.begin(), named.end(), named.begin(), [](unsigned char c) { return std::tolower(c); });
    if (named.find("utf-8") != std::string::npos || named.find("utf8") != std::string::npos)
      std::setlocale(LC_CTYPE, "C.UTF-8");
  }
  return nl_langinfo(CODESET);
}

// One code page 437 character as ncurses draws it.
struct CellGlyph {
  wchar_t character = L' ';
  attr_t attributes = A_NORMAL;
};

// The line-drawing character ncurses has for a VT100 letter, if the terminal draws
// it in its alternate character set (in a UTF-8 locale ncurses gives Unicode instead).
std::optional<CellGlyph> alternateCharacter(char letter) {
  std::array<wchar_t, CCHARW_MAX> text{};
  attr_t attributes = A_NORMAL;
  short pair = 0;
  if (getcchar(NCURSES_WACS(letter), text.data(), &attributes, &pair, nullptr) == ERR) return std::nullopt;
  if (!(attributes & A_ALTCHARSET) || text[0] == L'\0') return std::nullopt;
  return CellGlyph{text[0], A_ALTCHARSET};
}

// What the grid showed when last presented.
struct Picture {
  std::array<std::array<unsigned char, gridColumns>, gridRows> cells{};
  int background = 0;
  int cursorRow = 1;
  int cursorColumn = 1;
  bool cursorShown = false;
};

}  // namespace

struct TerminalBackend::State final : Display, Keyboard, StepClock {
  explicit State(long long stepNs);
  ~State() override { restore(); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  void restore();
  void present(const TextGrid& grid, bool cursorShown) override;
  void beep() override;
  void finish() override;
  std::optional<Keystroke> readKey() override;
  Steps now() override { return clock_.stepsAt(monotonicNs()); }
  void waitForInput(std::optional<Steps> deadline) override;

 private:
  void takeTerminal();
  void prepareColours();
  void prepareGlyphs();

  void serviceSignals();
  bool inputWaiting();
  void readTerminal();
  void expireIfDue();
  bool keyReady();

  void layout();
  void drawNotice();
  void drawPicture();
  void putCell(int row, int column, unsigned char code);
  void placeCursor();

  SCREEN* screen_ = nullptr;
  termios shellModes_{};
  std::optional<SignalWatch> signals_;

  KeyDecoder decoder_;
  std::deque<Keystroke> keys_;
  long long lastByteNs_ = 0;

  // While the terminal is too small the lesson cannot be seen, so its clock stands still.
  LessonClock clock_;
  WakeTimer wakeTimer_;

  ColourDepth depth_ = ColourDepth::none;
  std::array<CellGlyph, 256> glyphs_{};
  int rows_ = 0;
  int columns_ = 0;
  int originRow_ = 0;
  int originColumn_ = 0;
  bool tooSmall_ = false;

  Picture wanted_;
  std::uint64_t wantedVersion_ = ~std::uint64_t{0};
  Picture drawn_;
  bool drawnValid_ = false;
  long long lastBeepNs_ = 0;
  bool beeped_ = false;
};

TerminalBackend::State::State(long long stepNs) : decoder_(takeLocaleCharacterSet()), clock_(stepNs, monotonicNs()) {
  // The kernel may otherwise end a wait up to 50 us late, which short waits would feel.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  tcgetattr(STDIN_FILENO, &shellModes_);
  // Ours are in place before ncurses starts, so it installs none of its own for them.
  signals_.emplace(sizeSignals);
  takeTerminal();
}

void TerminalBackend::State::takeTerminal() {
  // The window's real size wins over LINES and COLUMNS left in the environment.
  use_tioctl(TRUE);
  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    signals_.reset();
    throw std::runtime_error(terminalTypeProblem().value_or("the terminal cannot be set up"));
  }
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  // ncurses must never look at the keyboard: the keys are read here, byte by byte.
  typeahead(-1);
  leaveok(stdscr, TRUE);
  curs_set(0);

  // Keep ISIG for Ctrl-C; let Ctrl-S, Ctrl-Q, Ctrl-V and every byte through as typed.
  termios modes{};
  tcgetattr(STDIN_FILENO, &modes);
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ISTRIP | INLCR | IGNCR | ICRNL);
  modes.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &modes);
  def_prog_mode();

  std::string resetBytes;
  for (const char* capability : {"sgr0", "cnorm", "rmcup"}) appendCapability(resetBytes, capability);
  signals_->resetTerminalOnCrash(shellModes_, resetBytes);

  prepareColours();
  prepareGlyphs();
  layout();
}

void TerminalBackend::State::prepareColours() {
  if (!has_colors() || start_color() != OK) return;
  // Around the grid, and for the size notice, the terminal keeps its own colours.
  use_default_colors();
  depth_ = colourDepth(COLORS, COLOR_PAIRS);
  if (depth_ == ColourDepth::none) return;
  for (short pc = 0; pc < 16; ++pc) {
    const CellColours colours = cellColours(pc, depth_);
    init_pair(static_cast<short>(pc + 1), colours.foreground, colours.background);
  }
}

void TerminalBackend::State::prepareGlyphs() {
  const auto localeShows = [](char32_t c) { return wcwidth(static_cast<wchar_t>(c)) == 1; };
  const auto terminalDraws = [](char letter) { return alternateCharacter(letter).has_value(); };
  for (int code = 0; code < 256; ++code) {
    const TerminalGlyph glyph = terminalGlyph(static_cast<unsigned char>(code), localeShows, terminalDraws);
    if (glyph.kind == TerminalGlyph::Kind::lineDrawing) glyphs_[code] = *alternateCharacter(static_cast<char>(glyph.character));
    else glyphs_[code] = {static_cast<wchar_t>(glyph.character), A_NORMAL};
  }
}

void TerminalBackend::State::restore() {
  if (screen_ == nullptr) return;
  signals_->noTerminalToReset();
  curs_set(1);
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
  tcsetattr(STDIN_FILENO, TCSADRAIN, &shellModes_);
  std::fflush(stdout);
  signals_.reset();
}

std::optional<Keystroke> TerminalBackend::State::readKey() {
  serviceSignals();
  readTerminal();
  expireIfDue();
  if (!keyReady()) return std::nullopt;
  const Keystroke key = keys_.front();
  keys_.pop_front();
  return key;
}

void TerminalBackend::State::waitForInput(std::optional<Steps> deadline) {
  for (;;) {
    serviceSignals();
    readTerminal();
    expireIfDue();
    if (keyReady()) return;

    const long long nowNs = monotonicNs();
    if (deadline && !tooSmall_) {
      if (!wakeTimer_.arm(clock_.nsOf(*deadline), nowNs)) {
        clock_.reach(*deadline);
        return;
      }
    } else {
      wakeTimer_.disarm();
    }
    std::optional<long long> timeoutNs;
    if (decoder_.partial()) timeoutNs = lastByteNs_ + KeyDecoder::sequenceTimeoutNs - nowNs;
    std::array<pollfd, 3> watched = {
        {{STDIN_FILENO, POLLIN, 0}, {signals_->wakeDescriptor(), POLLIN, 0}, {wakeTimer_.fd(), POLLIN, 0}}};
    const timespec timeout = durationOf(timeoutNs.value_or(0));
    ppoll(watched.data(), watched.size(), timeoutNs ? &timeout : nullptr, nullptr);
    wakeTimer_.afterPoll();
  }
}

void TerminalBackend::State::serviceSignals() {
  const SignalWatch::Noted noted = signals_->take();
  if (noted.stop != 0) throw RunInterrupted{noted.stop};
  if (!noted.watched) return;
  // Keys typed before the resize were typed at the screen as it was: an unseen one drops them, however
  // late the program comes to read them.
  while (tooSmall_ && inputWaiting()) {
    readTerminal();
    if (keyReady()) break;
  }
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resizeterm(size.ws_row, size.ws_col);
  layout();
}

bool TerminalBackend::State::inputWaiting() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  return poll(&input, 1, 0) > 0;
}

void TerminalBackend::State::readTerminal() {
  // Bytes beyond the keys waiting here stay in the terminal's own buffer.
  while (!decoder_.ready() && keys_.empty()) {
    if (!inputWaiting()) return;
    std::array<unsigned char, readChunk> bytes{};
    const ssize_t n = read(STDIN_FILENO, bytes.data(), bytes.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    // End of input or an error: the terminal has gone.
    if (n <= 0) throw RunInterrupted{SIGHUP};
    decoder_.feed(std::string_view(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(n)));
    lastByteNs_ = monotonicNs();
  }
}

void TerminalBackend::State::expireIfDue() {
  if (decoder_.partial() && monotonicNs() - lastByteNs_ >= KeyDecoder::sequenceTimeoutNs) decoder_.expire();
}

bool TerminalBackend::State::keyReady() {
  while (const auto key = decoder_.take()) keys_.push_back(*key);
  // A typed character the lesson cannot take (no letter for it on the PC) is told with a beep.
  if (decoder_.takeRefused()) beep();
  // Unseen screens take no keys; F10 still stops the lesson.
  if (tooSmall_) std::erase_if(keys_, [](Keystroke key) { return key != f10Key; });
  return !keys_.empty();
}

void TerminalBackend::State::layout() {
  getmaxyx(stdscr, rows_, columns_);
  tooSmall_ = rows_ < gridRows || columns_ < gridColumns;
  if (tooSmall_) clock_.stop(monotonicNs());
  else clock_.restart(monotonicNs());
  originRow_ = std::max(0, (rows_ - gridRows) / 2);
  originColumn_ = std::max(0, (columns_ - gridColumns) / 2);

  // After a resize the terminal's own picture cannot be trusted: paint everything again.
  clearok(curscr, TRUE);
  erase();
  drawnValid_ = false;
  if (tooSmall_) drawNotice();
  else drawPicture();
}

void TerminalBackend::State::drawNotice() {
  const std::string notice = sizeNotice(columns_, rows_);
  const int column = std::max(0, (columns_ - static_cast<int>(notice.size())) / 2);
  mvaddstr(rows_ / 2, column, notice.c_str());
  leaveok(stdscr, TRUE);
  curs_set(0);
  wnoutrefresh(stdscr);
  doupdate();
}

void TerminalBackend::State::present(const TextGrid& grid, bool cursorShown) {
  const bool cellsChanged = grid.version() != wantedVersion_;
  if (cellsChanged) {
    wantedVersion_ = grid.version();
    for (int row = 1; row <= gridRows; ++row) {
      for (int column = 1; column <= gridColumns; ++column) wanted_.cells[row - 1][column - 1] = grid.cell(row, column);
    }
    wanted_.background = grid.background();
  }
  wanted_.cursorRow = grid.cursorRow();
  wanted_.cursorColumn = std::min(grid.cursorColumn(), gridColumns);
  wanted_.cursorShown = cursorShown;
  const bool cursorChanged = wanted_.cursorShown != drawn_.cursorShown || wanted_.cursorRow != drawn_.cursorRow ||
                             wanted_.cursorColumn != drawn_.cursorColumn;
  // Called before every wait: nothing to do unless something changed.
  if (!tooSmall_ && (cellsChanged || cursorChanged || !drawnValid_)) drawPicture();
}

void TerminalBackend::State::drawPicture() {
  const bool everything = !drawnValid_ || drawn_.background != wanted_.background;
  bool changed = everything;
  for (int row = 0; row < gridRows; ++row) {
    for (int column = 0; column < gridColumns; ++column) {
      const unsigned char code = wanted_.cells[row][column];
      if (!everything && drawn_.cells[row][column] == code) continue;
      putCell(row, column, code);
      changed = true;
    }
  }
  const bool cursorMoved = wanted_.cursorShown != drawn_.cursorShown ||
                           (wanted_.cursorShown && (wanted_.cursorRow != drawn_.cursorRow ||
                                                    wanted_.cursorColumn != drawn_.cursorColumn));
  if (!changed && !cursorMoved) return;
  placeCursor();
  wnoutrefresh(stdscr);
  doupdate();
  drawn_ = wanted_;
  drawnValid_ = true;
}

void TerminalBackend::State::putCell(int row, int column, unsigned char code) {
  attr_t attributes = A_NORMAL;
  short pair = 0;
  if (depth_ != ColourDepth::none) {
    pair = static_cast<short>(wanted_.background + 1);
    if (cellColours(wanted_.background, depth_).bold) attributes |= A_BOLD;
  }
  const CellGlyph& glyph = glyphs_[code];
  const wchar_t text[2] = {glyph.character, L'\0'};
  cchar_t cell{};
  setcchar(&cell, text, attributes | glyph.attributes, pair, nullptr);
  // The bottom-right cell of a terminal exactly 40 x 25 reports an error but is drawn.
  mvadd_wch(originRow_ + row, originColumn_ + column, &cell);
}

void TerminalBackend::State::placeCursor() {
  leaveok(stdscr, wanted_.cursorShown ? FALSE : TRUE);
  if (wanted_.cursorShown) move(originRow_ + wanted_.cursorRow - 1, originColumn_ + wanted_.cursorColumn - 1);
  if (!drawnValid_ || wanted_.cursorShown != drawn_.cursorShown) curs_set(wanted_.cursorShown ? 1 : 0);
}

void TerminalBackend::State::beep() {
  ::beep();
  lastBeepNs_ = monotonicNs();
  beeped_ = true;
}

void TerminalBackend::State::finish() {
  if (beeped_) {
    const timespec rest = durationOf(lastBeepNs_ + beepNs - monotonicNs());
    clock_nanosleep(CLOCK_MONOTONIC, 0, &rest, nullptr);
  }
  erase();
  wnoutrefresh(stdscr);
  doupdate();
}

std::optional<std::string> TerminalBackend::unusableReason() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    return "needs a terminal: run it from a terminal window, with neither input nor output redirected";
  return terminalTypeProblem();
}

TerminalBackend::TerminalBackend(long long stepNs) : state_(std::make_unique<State>(stepNs)) {}
TerminalBackend::~TerminalBackend() = default;
Backend TerminalBackend::backend() { return {*state_, *state_, *state_, wallClock_}; }
void TerminalBackend::restore() { state_->restore(); }

}  // namespace console
