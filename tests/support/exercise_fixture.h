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

inline std::string blankRow() { return padded(""); }

}  // namespace velmora_test
