#pragma once

#include <cstdint>
#include <thread>

#include "console/host/guarded_file.h"
#include "console/host/signal_watch.h"

namespace console::window {

// SDL's event wait knows nothing of signals: a thread of its own waits on the
// signal watch and pushes an SDL event, so that the window's wait returns and
// takes what came.
class SignalWake {
 public:
  // SDL's events must be up while it lives.
  explicit SignalWake(SignalWatch& watch);
  ~SignalWake();
  SignalWake(const SignalWake&) = delete;
  SignalWake& operator=(const SignalWake&) = delete;

 private:
  void run(SignalWatch& watch);

  std::uint32_t wakeEvent_ = 0;
  FileDescriptor stopRead_;
  FileDescriptor stopWrite_;
  std::thread thread_;
};

}  // namespace console::window
