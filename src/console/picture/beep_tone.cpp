#include "console/picture/beep_tone.h"

namespace console::picture {

namespace {
// Loud enough to hear, well short of clipping.
constexpr std::int16_t amplitude = 6000;
}  // namespace

std::vector<std::int16_t> beepTone(int sampleRate) {
  const auto count = static_cast<std::size_t>(static_cast<long long>(sampleRate) * beepMilliseconds / 1000);
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The phase in whole samples avoids drift over the tone.
    const long long phase = static_cast<long long>(i) * beepHertz % sampleRate;
    samples[i] = phase * 2 < sampleRate ? amplitude : static_cast<std::int16_t>(-amplitude);
  }
  return samples;
}

}  // namespace console::picture
