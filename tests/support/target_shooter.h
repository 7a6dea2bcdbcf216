#pragma once

#include <string>
#include <vector>

#include "scenario.h"

namespace velmora_test {

// Plays the target game by watching the screen, as a student would: starts each
// game, presses A once per sweep when the marker's star stands `aimOffset`
// columns right of the target's leftmost cross, and answers the high-score prompt.
class TargetShooter {
 public:
  static constexpr unsigned char cross = 0xC5;

  explicit TargetShooter(Scenario& s, int aimOffset = 0, int pressesPerGame = 11)
      : s_(s), aimOffset_(aimOffset), pressesPerGame_(pressesPerGame) {}

  // Installs the shooter as the only reaction to the program's waits.
  void takeOver() {
    s_.backend().onWait([this](bool forKey) { onWait(forKey); });
  }

  // Returns whether the screen was the game's.
  bool onWait(bool forKey) {
    if (forKey && s_.row(18).starts_with("PRESS ANY KEY TO START")) {
      ++games;
      pressesLeft_ = pressesPerGame_;
      s_.type(" ");
      return true;
    }
    if (forKey && s_.row(5).starts_with("RETURN TO GO AGAIN? ")) {
      ++prompts;
      s_.type("\r");
      return true;
    }
    if (!s_.row(2).starts_with("        SHOTS LEFT =")) return false;
    watchBang();
    aim();
    return true;
  }

  int games = 0;
  int prompts = 0;
  std::vector<int> targetColumns;  // the target's print column, sweep by sweep
  std::vector<int> bangColumns;

 private:
  static int columnOf(const std::string& row, char c) {
    const auto at = row.find(c);
    return at == std::string::npos ? 0 : static_cast<int>(at) + 1;
  }

  void aim() {
    const int star = columnOf(s_.row(4), '*');
    const int leftmostCross = columnOf(s_.row(19), static_cast<char>(cross));
    if (star == 38 && lastStar_ != 38) {
      targetColumns.push_back(leftmostCross - 2);
      armed_ = true;
    }
    lastStar_ = star;
    if (armed_ && pressesLeft_ > 0 && star == leftmostCross + aimOffset_) {
      s_.type("A");
      armed_ = false;
      --pressesLeft_;
    }
  }

  void watchBang() {
    const auto bang = s_.row(4).find("BANG!");
    if (bang != std::string::npos && !bangShown_) bangColumns.push_back(static_cast<int>(bang) + 1);
    bangShown_ = bang != std::string::npos;
  }

  Scenario& s_;
  int aimOffset_;
  int pressesPerGame_;
  int pressesLeft_ = 0;
  int lastStar_ = 0;
  bool armed_ = false;
  bool bangShown_ = false;
};

}  // namespace velmora_test
