#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace console::window {

// The PC speaker's beep through SDL audio, silent without a sound device. The
// sound system is started for a beep and stopped once it is quiet again, so
// that none of its threads runs while the lesson waits.
class Speaker {
 public:
  using Clock = std::chrono::steady_clock;

  Speaker() = default;
  ~Speaker() { stop(); }
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  // Starts the beep and returns at once.
  void beep();
  // While a beep sounds: when the sound system may be stopped.
  std::optional<Clock::time_point> quietAt() const;
  void stopIfQuiet(Clock::time_point now);
  // Lets the beep finish.
  void finish();
  void stop();

 private:
  bool start();

  SDL_AudioDeviceID device_ = 0;
  std::vector<std::int16_t> tone_;
  Clock::duration tail_{};
  Clock::time_point soundingUntil_{};
};

}  // namespace console::window
