/*
 * Turns readiness of the signal watch's descriptor into an SDL event, through a thread that sleeps
 * in poll until that descriptor or the closing of a pipe wakes it.
 */
#include "console/window/signal_wake.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace console::window {

SignalWake::SignalWake(SignalWatch& watch) {
  const Uint32 registered = SDL_RegisterEvents(1);
  wakeEvent_ = registered == static_cast<Uint32>(-1) ? static_cast<Uint32>(SDL_USEREVENT) : registered;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  stopRead_ = FileDescriptor(fds[0]);
  stopWrite_ = FileDescriptor(fds[1]);
  // Started last, because run() reads wakeEvent_ and stopRead_ at once.
  thread_ = std::thread([this, &watch] { run(watch); });
}

SignalWake::~SignalWake() {
  // Closing the write end is the thread's sign to end.
  stopWrite_.close();
  thread_.join();
}

void SignalWake::run(SignalWatch& watch) {
  for (;;) {
    std::array<pollfd, 2> watched = {{{watch.wakeDescriptor(), POLLIN, 0}, {stopRead_.get(), POLLIN, 0}}};
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A closed write end shows as POLLHUP, not POLLIN, so any revents counts.
    if (watched[1].revents != 0) return;
    // poll reports a descriptor as long as it stays readable; left uncleared, it would flood SDL's
    // queue.
    watch.clearWake();
    SDL_Event event{};
    event.type = wakeEvent_;
    SDL_PushEvent(&event);
  }
}

}  // namespace console::window
