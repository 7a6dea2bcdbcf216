#include "serve/teacher/password_prompt.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <string_view>

#include "console/host/guarded_file.h"
#include "serve/http/json_text.h"
#include "serve/teacher/teacher_password.h"

namespace serve {

namespace {

// The terminal as it was, for a signal that comes while the echo is off.
int echoTerminal = -1;
termios echoSettings{};

void restoreAndRaise(int signal) {
  tcsetattr(echoTerminal, TCSAFLUSH, &echoSettings);
  std::signal(signal, SIG_DFL);
  raise(signal);
}

constexpr int endingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// The echo is off while the guard lives, and comes back however the reading ends.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (tcgetattr(fd, &echoSettings) != 0) return;
    echoTerminal = fd;
    for (int signal : endingSignals) std::signal(signal, restoreAndRaise);
    termios quiet = echoSettings;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    quiet.c_lflag |= ECHONL;
    on_ = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (on_) tcsetattr(fd_, TCSAFLUSH, &echoSettings);
    for (int signal : endingSignals) std::signal(signal, SIG_DFL);
    echoTerminal = -1;
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  bool on_ = false;
};

void say(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = console::retryingSignals([&] { return write(fd, text.data(), text.size()); });
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One line without its end; nullopt at the end of the input before any line.
std::optional<std::string> readLine(int fd) {
  std::string line;
  char c = 0;
  for (;;) {
    const ssize_t n = console::retryingSignals([&] { return read(fd, &c, 1); });
    if (n <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
    if (c == '\n') break;
    // A line far too long for a password is read to its end and refused whole.
    if (line.size() <= longestPassword) line.push_back(c);
  }
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

std::string checked(const std::string& password) {
  if (password.size() < shortestPassword)
    return "the password needs at least " + std::to_string(shortestPassword) + " characters";
  if (password.size() > longestPassword)
    return "the password may have at most " + std::to_string(longestPassword) + " characters";
  // The sign-in page sends what a browser's field holds: UTF-8 text, never a NUL.
  if (password.find('\0') != std::string::npos) return "the password holds a NUL character, which no browser can send";
  if (!validUtf8(password)) return "the password is not UTF-8 text, which no browser can send";
  return "";
}

}  // namespace

NewPassword readNewPassword(int in, int prompts) {
  if (!isatty(in)) {
    const auto line = readLine(in);
    if (!line) return {{}, "no password came on standard input"};
    return {*line, checked(*line)};
  }
  std::optional<std::string> first, second;
  {
    EchoOff quiet(in);
    say(prompts, "New teacher's password: ");
    first = readLine(in);
    if (first && checked(*first).empty()) {
      say(prompts, "The same again: ");
      second = readLine(in);
    }
  }
  if (!first) return {{}, "no password was typed"};
  if (std::string error = checked(*first); !error.empty()) return {{}, error};
  if (second != first) return {{}, "the two passwords differ"};
  return {*first, {}};
}

}  // namespace serve
