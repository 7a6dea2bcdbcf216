/*
 * Opens the sound device on the first beep, queues the tone and keeps an estimate of when the
 * sound ends. The owner polls with stopIfQuiet() or blocks in finish() to close the device after
 * that time; the next beep opens it again.
 */
#include "console/window/speaker.h"

#include <algorithm>
#include <thread>

#include "console/picture/beep_tone.h"

namespace console::window {

namespace {

using std::chrono::milliseconds;

constexpr int audioSampleRate = 44100;
constexpr int audioBufferSamples = 1024;
// The last samples of a beep still sit in the sound device's buffers when the queue runs dry.
constexpr auto audioTailMargin = milliseconds(50);

}  // namespace

bool Speaker::start() {
  if (device_) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec wanted{};
  wanted.freq = audioSampleRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = audioBufferSamples;
  SDL_AudioSpec got{};
  // The device may choose another sample rate, so the tone and the tail are computed from what it
  // reports.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (!device_) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  tone_ = picture::beepTone(got.freq);
  // Two device buffers plus the margin: 1024 samples at 44100 Hz last about 23 ms, which makes
  // roughly 96 ms.
  tail_ = 2 * std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(got.samples)) / got.freq +
          audioTailMargin;
  return true;
}

void Speaker::beep() {
  const auto now = Clock::now();
  // A beep just begun ends at now + length, so a second is accepted; that moves the end to now + 2
  // * length, and a third is dropped.
  const auto length = milliseconds(picture::beepMilliseconds);
  // One beep may wait behind the one that sounds; more would trail far behind the lesson.
  if (device_ && soundingUntil_ > now + length) return;
  if (!start()) return;
  const auto bytes = static_cast<Uint32>(tone_.size() * sizeof tone_[0]);
  if (SDL_QueueAudio(device_, tone_.data(), bytes) != 0) return;
  // SDL opens a device paused; without this the queued tone would never sound.
  SDL_PauseAudioDevice(device_, 0);
  // After silence the beep counts from now, otherwise from the end of the one before it.
  soundingUntil_ = std::max(soundingUntil_, now) + length;
}

std::optional<Speaker::Clock::time_point> Speaker::quietAt() const {
  if (!device_) return std::nullopt;
  return soundingUntil_ + tail_;
}

void Speaker::stopIfQuiet(Clock::time_point now) {
  if (const auto quiet = quietAt(); quiet && now >= *quiet) stop();
}

void Speaker::finish() {
  if (const auto quiet = quietAt()) std::this_thread::sleep_until(*quiet);
  stop();
}

void Speaker::stop() {
  if (!device_) return;
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  // Zero marks the device as closed, which makes a repeated stop() harmless and lets start() open
  // it anew.
  device_ = 0;
}

}  // namespace console::window
