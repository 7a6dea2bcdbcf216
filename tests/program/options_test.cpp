#include "program/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Options, acceptsTheHostOptionsAndRejectsBadOnes) {
  const auto good = program::parseOptions({"--drive", "M=/srv/m", "--step-ns=1000", "--display", "window"});
  EXPECT_EQ(good.error, "");
  EXPECT_EQ(good.options.drives.at('M'), "/srv/m");
  EXPECT_EQ(good.options.stepNs, 1000);
  EXPECT_EQ(good.options.display, program::Options::Display::window);

  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"--drive"}, {"--drive", "M"}, {"--drive", "1=/x"}, {"--step-ns", "0"},
           {"--step-ns", "ten"}, {"--step-ns", "5x"}, {"--display", "paper"}, {"--frobnicate"}, {"lesson"}}) {
    EXPECT_NE(program::parseOptions(bad).error, "") << bad.front();
  }
}

}  // namespace
