#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "exercise/question_screen.h"
#include "scenario.h"
#include "target_shooter.h"

namespace velmora_test {

// A student who plays whole passes by watching the screen: types the planned
// keys when a question screen first shows, presses Enter where the program
// waits for it, and plays the target games. Records what it saw. The scenario's
// script still runs first, for the screens around the passes.
class Student {
 public:
  // The keys for the question screen of an item in a pass ("" lets it time out).
  using Plan = std::function<std::string(exercise::PassKind, int item)>;

  Student(Scenario& s, Plan plan) : shooter(s), s_(s), plan_(std::move(plan)) {
    s_.backend().onWait([this](bool forKey) { onWait(forKey); });
  }

  TargetShooter shooter;
  std::vector<int> firstPassItems;
  std::vector<int> reviewItems;
  std::vector<int> gamesAfterItems;
  std::vector<int> backgroundsInGames;
  // The background while each item's end waits for Enter.
  std::map<int, int> backgroundAtEnter;

 private:
  void onWait(bool forKey) {
    s_.followScript(forKey);
    if (question()) return;
    if (forKey && s_.row(18).starts_with("PRESS ANY KEY TO START")) {
      gamesAfterItems.push_back(s_.state().itemNumber);
      backgroundsInGames.push_back(s_.background());
    }
    if (shooter.onWait(forKey)) return;
    if (forKey && s_.row(19).starts_with("PRESS ENTER/RETURN")) {
      if (s_.row(20).starts_with("? ")) backgroundAtEnter[s_.state().itemNumber] = s_.background();
      s_.type("\r");
    }
  }

  bool question() {
    const std::string help = s_.row(20);
    exercise::PassKind pass;
    if (help.starts_with("Q=UP   S=DOWN")) {
      pass = exercise::PassKind::firstPass;
    } else if (help.starts_with("Q=UP  S=DOWN")) {
      pass = exercise::PassKind::reviewPass;
    } else {
      return false;
    }
    const std::string header = s_.row(1);
    const int item = std::stoi(header.substr(header.find('#') + 1));
    if (!seen_.insert({pass, item}).second) return true;
    (pass == exercise::PassKind::firstPass ? firstPassItems : reviewItems).push_back(item);
    s_.type(plan_(pass, item));
    return true;
  }

  Scenario& s_;
  Plan plan_;
  std::set<std::pair<exercise::PassKind, int>> seen_;
};

}  // namespace velmora_test
