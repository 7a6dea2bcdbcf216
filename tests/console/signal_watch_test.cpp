/*
 * Checks that SignalWatch turns signals that would end the process into a note its owner can poll
 * for and take. Signals are raised in this process or sent from a forked child, because the two
 * count differently for fault signals. Tests in which a process really has to die run in a child,
 * whose end the parent reads with endOf. Only one watch may exist at a time, and its destruction
 * gives the earlier handlers back, so each test keeps its watch in a narrow scope.
 */
#include "console/host/signal_watch.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using console::SignalWatch;

// A timeout of 0 only asks whether something is waiting and takes nothing from the descriptor.
bool woken(const SignalWatch& watch) {
  pollfd wake{watch.wakeDescriptor(), POLLIN, 0};
  return poll(&wake, 1, 0) == 1;
}

// How a child process ended: "signal N", "exit N".
std::string endOf(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                             : "exit " + std::to_string(WEXITSTATUS(status));
}

// Another process sends the signal, as kill(1) would.
void sentFromOutside(int signal) {
  // Asked for before the fork, since in the child getpid would give the child's own number.
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    kill(parent, signal);
    _exit(0);
  }
  // Waiting for the child also makes sure that the signal was sent before the caller looks for it.
  EXPECT_EQ(endOf(child), "exit 0");
}

void (*handlerOf(int signal))(int) {
  struct sigaction current {};
  // With no new action given, sigaction only reports the present one.
  sigaction(signal, nullptr, &current);
  return current.sa_handler;
}

TEST(SignalWatch, notesEverySignalThatWouldEndTheProcessInsteadOfEndingIt) {
  struct Case {
    int signal;
    bool fromOutside;
  };
  const Case cases[] = {
      {SIGHUP, false},    {SIGINT, false},   {SIGQUIT, false},    {SIGTERM, false}, {SIGUSR1, false},
      {SIGUSR2, false},   {SIGALRM, false},  {SIGXCPU, false},    {SIGVTALRM, false}, {SIGPROF, false},
      {SIGIO, false},     {SIGPWR, false},   {SIGRTMIN, false},   {SIGRTMAX, false},
      // A fault signal sent by another process is a request to stop, not a fault.
      {SIGSEGV, true},    {SIGABRT, true},   {SIGBUS, true},      {SIGFPE, true},   {SIGILL, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    // Made anew for every case and gone at the end of the round, so that the next one may be
    // constructed and no earlier note carries over.
    SignalWatch watch;
    EXPECT_FALSE(woken(watch));
    // Raised from within, SIGSEGV and its like would count as the program's own fault and take
    // their course.
    if (c.fromOutside) sentFromOutside(c.signal);
    else raise(c.signal);
    EXPECT_TRUE(woken(watch));
    const SignalWatch::Noted noted = watch.take();
    EXPECT_EQ(noted.stop, c.signal);
    EXPECT_FALSE(noted.watched);
    EXPECT_FALSE(woken(watch)) << "taken";
    EXPECT_EQ(watch.take().stop, 0);
  }
}

TEST(SignalWatch, keepsTheFirstStopThroughAFloodOfOtherSignals) {
  SignalWatch watch(std::initializer_list<int>{SIGWINCH});
  raise(SIGTERM);
  // Far more than the wake-up pipe holds.
  for (int i = 0; i < 100'000; ++i) raise(SIGWINCH);
  // A second stop comes after the first and must not replace it.
  raise(SIGINT);
  const SignalWatch::Noted noted = watch.take();
  EXPECT_EQ(noted.stop, SIGTERM);
  EXPECT_TRUE(noted.watched);
  EXPECT_FALSE(woken(watch));
}

TEST(SignalWatch, ignoresTheFileSizeLimitAndClosedPipesSoThatWritesFail) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // With the reading end closed, a write raises SIGPIPE, which by default would end the test
  // program.
  close(fds[0]);
  {
    SignalWatch watch;
    raise(SIGXFSZ);
    EXPECT_EQ(write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_EQ(watch.take().stop, 0);
  }
  close(fds[1]);
  EXPECT_EQ(handlerOf(SIGPIPE), SIG_DFL);
  EXPECT_EQ(handlerOf(SIGXFSZ), SIG_DFL);
}

TEST(SignalWatch, leavesIgnoredSignalsIgnoredAndPutsEveryEarlierHandlerBack) {
  // The lambda captures nothing, so + turns it into a plain function pointer that can be installed
  // and compared.
  const auto own = [](int) {};
  std::signal(SIGHUP, SIG_IGN);
  std::signal(SIGUSR1, +own);
  // Whatever else was there before, a sanitizer's fault handlers among them.
  std::vector<void (*)(int)> before;
  for (int signal = 1; signal < NSIG; ++signal) before.push_back(handlerOf(signal));
  {
    SignalWatch watch;
    raise(SIGHUP);
    EXPECT_EQ(watch.take().stop, 0) << "nohup's SIGHUP stays ignored";
    EXPECT_THROW(SignalWatch second, std::logic_error);
  }
  // The list starts with signal 1 at index 0, hence signal - 1.
  for (int signal = 1; signal < NSIG; ++signal) EXPECT_EQ(handlerOf(signal), before[signal - 1]) << signal;
  EXPECT_EQ(handlerOf(SIGUSR1), +own);
  EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
  std::signal(SIGHUP, SIG_DFL);
  std::signal(SIGUSR1, SIG_DFL);
}

TEST(SignalWatch, aFaultOfTheProgramGivesTheTerminalBackAndTakesItsCourse) {
  int output[2];
  ASSERT_EQ(pipe(output), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The crash text goes to standard output, which is the pipe from here on, so the parent can
    // read it.
    dup2(output[1], STDOUT_FILENO);
    SignalWatch watch;
    watch.resetTerminalOnCrash(termios{}, "terminal reset");
    raise(SIGABRT);
    _exit(0);
  }
  // While the parent held this end open, a child that wrote nothing would leave the read below
  // waiting forever.
  close(output[1]);
  char bytes[64] = {};
  const ssize_t n = read(output[0], bytes, sizeof bytes);
  close(output[0]);
  EXPECT_EQ(std::string(bytes, n > 0 ? static_cast<std::size_t>(n) : 0), "terminal reset");
  // Resetting the terminal must not swallow the signal: the child still ends by SIGABRT.
  EXPECT_EQ(endOf(child), "signal " + std::to_string(SIGABRT));
}

TEST(SignalWatch, endWithSignalEndsTheProcessAsTheSignalWouldHave) {
  for (const int signal : {SIGTERM, SIGHUP, SIGUSR2}) {
    const pid_t child = fork();
    if (child == 0) {
      // Even one the program had blocked and handled.
      sigset_t blocked;
      sigemptyset(&blocked);
      sigaddset(&blocked, signal);
      // A blocked signal would stay pending instead of ending the process, so endWithSignal has to
      // lift the block as well.
      sigprocmask(SIG_BLOCK, &blocked, nullptr);
      { SignalWatch watch; }
      console::endWithSignal(signal);
    }
    EXPECT_EQ(endOf(child), "signal " + std::to_string(signal));
  }
}

}  // namespace
