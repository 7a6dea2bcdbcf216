#pragma once

#include <string>

#include "frame/item_set.h"
#include "frame/question_bank.h"
#include "frame/slots.h"

namespace frame {

inline constexpr int playerSlots = 10;
inline constexpr int defaultSpeedCount = 10000;

struct Player {
  std::string loginName;
  std::string classSection;
  int score = 0;

  friend bool operator==(const Player&, const Player&) = default;
};

// Everything a lesson run remembers, from start-up to the end of the run.
struct LessonState {
  Slots<Player, playerSlots> players;
  int playerCount = 0;
  int turn = 0;
  int speedCount = 0;
  int highScore = 0;
  int itemNumber = 0;
  int aim = 0;  // 0 not aimed, 1 top lane, 2 bottom lane
  Slots<std::string, itemSlots> missMark;
  Slots<std::string, itemSlots> reviewNote;
  int stoppedAt = 0;
  QuestionBank questionBank;
  // The set the bank was loaded from; null for the built-in table.
  SharedItemSet itemSet;
  // The stop screen has written this run's result file: nothing more is written for it.
  bool resultWritten = false;

  friend bool operator==(const LessonState&, const LessonState&) = default;
};

}  // namespace frame
