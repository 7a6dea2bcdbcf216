#include "console/host/signal_watch.h"

#include <fcntl.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <system_error>

namespace console {

namespace {

// Asked to end by someone: a closed terminal, Ctrl-C, kill, a timer or a limit.
constexpr int stopSignals[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// The program's own faults.
constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// A write past the file-size limit or into a closed pipe fails instead.
constexpr int ignoredSignals[] = {SIGXFSZ, SIGPIPE};

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

// A signal handler reaches only static storage: the wake-up pipe, what was
// noted, and what it takes to give the terminal back when the program crashes.
struct SignalLink {
  std::atomic<int> wakeFd{-1};
  std::atomic<int> stop{0};
  std::atomic<int> watched{0};
  std::atomic<int> terminalTaken{0};
  termios terminalModes{};
  std::array<char, 256> resetBytes{};
  std::size_t resetLength = 0;
  std::array<struct sigaction, NSIG> previous{};
  std::array<bool, NSIG> installed{};
  int wakeRead = -1;
  bool watching = false;
};

SignalLink signalLink;

void wake() {
  const int savedErrno = errno;
  const unsigned char byte = 1;
  if (const int fd = signalLink.wakeFd; fd >= 0) {
    [[maybe_unused]] const auto written = write(fd, &byte, 1);
  }
  errno = savedErrno;
}

void noteStop(int signal) {
  int none = 0;
  signalLink.stop.compare_exchange_strong(none, signal);
  wake();
}

void noteWatched(int) {
  signalLink.watched = 1;
  wake();
}

void giveTerminalBack() {
  if (signalLink.terminalTaken.exchange(0) == 0) return;
  tcsetattr(STDIN_FILENO, TCSANOW, &signalLink.terminalModes);
  [[maybe_unused]] const auto written = write(STDOUT_FILENO, signalLink.resetBytes.data(), signalLink.resetLength);
}

void onCrash(int signal, siginfo_t* info, void*) {
  const bool sent = info != nullptr && info->si_code <= 0;
  if (sent && info->si_pid != getpid()) {
    noteStop(signal);
    return;
  }
  giveTerminalBack();
  sigaction(signal, &signalLink.previous[static_cast<std::size_t>(signal)], nullptr);
  // Back in the handler that was there before: a fault meets it again on return,
  // a signal the program sent itself (abort) is sent again.
  if (info == nullptr || sent) raise(signal);
}

bool ignoredAtStart(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

void install(int signal, const struct sigaction& action) {
  const auto slot = static_cast<std::size_t>(signal);
  signalLink.installed[slot] = sigaction(signal, &action, &signalLink.previous[slot]) == 0;
}

struct sigaction handlerAction(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  // Only the waits need waking, and they watch the pipe; every other call goes on.
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  return action;
}

void installStopHandler(int signal) {
  if (!ignoredAtStart(signal)) install(signal, handlerAction(noteStop));
}

}  // namespace

SignalWatch::SignalWatch(std::span<const int> alsoWatched) {
  if (signalLink.watching) throw std::logic_error("only one signal watch at a time");
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  signalLink.watching = true;
  signalLink.wakeRead = fds[0];
  signalLink.wakeFd = fds[1];
  signalLink.stop = 0;
  signalLink.watched = 0;
  signalLink.installed.fill(false);

  for (const int signal : stopSignals) installStopHandler(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) installStopHandler(signal);
  for (const int signal : alsoWatched) install(signal, handlerAction(noteWatched));
  for (const int signal : ignoredSignals) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    install(signal, ignore);
  }
  for (const int signal : crashSignals) {
    struct sigaction action {};
    action.sa_sigaction = onCrash;
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_RESTART;
    sigemptyset(&action.sa_mask);
    install(signal, action);
  }
}

SignalWatch::~SignalWatch() {
  noTerminalToReset();
  for (int signal = 1; signal < NSIG; ++signal) {
    const auto slot = static_cast<std::size_t>(signal);
    if (signalLink.installed[slot]) sigaction(signal, &signalLink.previous[slot], nullptr);
  }
  signalLink.installed.fill(false);
  const int wakeWrite = signalLink.wakeFd.exchange(-1);
  close(wakeWrite);
  close(signalLink.wakeRead);
  signalLink.wakeRead = -1;
  signalLink.watching = false;
}

SignalWatch::Noted SignalWatch::take() {
  // Emptied first, so that a signal coming meanwhile leaves its byte to wake the next wait.
  clearWake();
  return {signalLink.stop.exchange(0), signalLink.watched.exchange(0) != 0};
}

void SignalWatch::clearWake() {
  std::array<unsigned char, 64> bytes{};
  while (read(signalLink.wakeRead, bytes.data(), bytes.size()) > 0) {
  }
}

int SignalWatch::wakeDescriptor() const { return signalLink.wakeRead; }

void SignalWatch::resetTerminalOnCrash(const termios& modes, std::string_view bytes) {
  signalLink.terminalTaken = 0;
  signalLink.terminalModes = modes;
  signalLink.resetLength = bytes.copy(signalLink.resetBytes.data(), signalLink.resetBytes.size());
  signalLink.terminalTaken = 1;
}

void SignalWatch::noTerminalToReset() { signalLink.terminalTaken = 0; }

void endWithSignal(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal);
  _exit(128 + signal);
}

}  // namespace console
