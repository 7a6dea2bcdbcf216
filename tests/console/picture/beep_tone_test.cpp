/*
 * Checks the length and pitch of the generated beep at four sample rates, counting upward zero
 * crossings instead of comparing waveforms.
 */
#include "console/picture/beep_tone.h"

#include <gtest/gtest.h>

namespace {

using console::picture::beepTone;

TEST(BeepTone, isAQuarterSecondOfEightHundredHertzAtAnySampleRate) {
  for (int rate : {44100, 48000, 22050, 11025}) {
    const auto samples = beepTone(rate);
    EXPECT_EQ(samples.size(), static_cast<std::size_t>(rate / 4)) << rate;
    int rises = 0;
    // A full cycle goes from negative to positive once, so rises count cycles.
    for (std::size_t i = 1; i < samples.size(); ++i) rises += samples[i - 1] < 0 && samples[i] > 0;
    // 800 cycles a second for 0.25 s.
    EXPECT_NEAR(rises, 200, 1) << rate;
    EXPECT_GT(samples.front(), 0) << rate;
  }
}

}  // namespace
