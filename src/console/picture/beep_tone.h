#pragma once

#include <cstdint>
#include <vector>

namespace console::picture {

inline constexpr int beepHertz = 800;
inline constexpr int beepMilliseconds = 250;

// The speaker's beep as mono 16-bit samples: a square wave, as the PC's speaker gave it.
std::vector<std::int16_t> beepTone(int sampleRate);

}  // namespace console::picture
