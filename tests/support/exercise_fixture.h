#pragma once

#include <string>
#include <string_view>

#include "scenario.h"

namespace velmora_test {

// Start-up with the built-in bank and one registered player, as registration leaves it.
inline void startWithPlayer(Scenario& s, int score = 0) {
  s.startUp();
  s.state().players[1] = {"KAVLOM", "OPC", score};
  s.state().playerCount = 1;
  s.state().turn = 1;
}

// Ends the bank after its first `count` items.
inline void keepItems(Scenario& s, int count) { s.state().questionBank[count + 1].sentence = "EOF"; }

// A whole screen row: the text, then blanks up to column 40.
inline std::string fullRow(std::string_view text) {
  std::string row(text);
  row.resize(40, ' ');
  return row;
}

inline std::string blankRow() { return fullRow(""); }

}  // namespace velmora_test
