/*
 * Plays the student's side of a lesson: react takes the screen at a wait and returns the names of
 * the keys to send. Planned prompts come first, from a queue covering both runs; only when they
 * yield no keys do questions, game prompts and shooting get their turn. The queue, the run number
 * and the questions already met carry over between calls, so one object serves one lesson from its
 * start.
 */
#pragma once

#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "console/web/screen_message.h"
#include "frame/question_bank.h"

namespace velmora_test {

using Keys = std::vector<std::string>;
using console::web::ScreenPicture;

inline Keys named(std::string_view text) {
  Keys keys;
  for (char c : text) keys.push_back(c == '\r' ? "Enter" : std::string(1, c));
  return keys;
}

inline bool shows(const ScreenPicture& screen, std::string_view text) {
  for (int row = 1; row <= console::gridRows; ++row) {
    if (screen.rowText(row).find(text) != std::string::npos) return true;
  }
  return false;
}

// A student who reacts to what the screen shows with keys named as a browser
// names them: two runs, the first played to its end and run again from the
// teacher's menu, the second stopped with F10 at item 4.
class PlannedStudent {
 public:
  PlannedStudent() {
    frame::loadQuestionBank(bank_);
    for (const auto& [name, section, speed, menu] : {std::tuple{"KAVLOM", "OPC", "3", "3\r"},
                                                     std::tuple{"ABCD", "OPA", "1", "1\r"}}) {
      steps_.insert(steps_.end(), {{"CAPS LOCK ON", named("x")},
                                   {"PRESS S TO START", named("S")},
                                   {"LOGIN NAME", named(std::string(name) + "\r")},
                                   {"CLASS SECTION", named(std::string(section) + "\r")},
                                   {"DIRECTIONS:", named("C")},
                                   {"CHOOSE A SPEED", named(speed)},
                                   {"PRESS <ENTER> PLEASE.", named("\r")},
                                   {"YOUR CHOICE", named(menu)}});
      if (std::string(menu) == "3\r") steps_.push_back({"PRESS <ENTER>?", named("\r")});
    }
  }

  Keys react(const ScreenPicture& screen, bool forKey) {
    Keys typed;
    // Several steps can match one screen, and their keys then go out together. A step whose text
    // is not showing holds back all the steps behind it.
    while (!steps_.empty() && shows(screen, steps_.front().text)) {
      if (steps_.front().text == "CAPS LOCK ON") ++run_;
      typed.insert(typed.end(), steps_.front().keys.begin(), steps_.front().keys.end());
      steps_.pop_front();
    }
    if (!typed.empty()) return typed;
    const std::string help = screen.rowText(20);
    // Only the blanks tell the passes apart: exactly two between "Q=UP" and "S" mean the review.
    if (help.starts_with("Q=UP")) return answer(screen.rowText(1), help.starts_with("Q=UP  S"));
    if (forKey && shows(screen, "PRESS ANY KEY TO START")) return named(" ");
    if (forKey && (shows(screen, "RETURN TO GO AGAIN") || shows(screen, "PRESS ENTER/RETURN"))) return named("\r");
    // The count rises only at game-screen waits that are not for a key, and runs on from one game
    // to the next; the 40th, 80th and so on fire a shot.
    if (!forKey && screen.rowText(2).starts_with("        SHOTS LEFT =")) return ++gameWaits_ % 40 == 0 ? named("A") : Keys{};
    return {};
  }

  bool done() const { return steps_.empty(); }

 private:
  struct Step {
    std::string text;
    Keys keys;
  };

  // First pass: right, wrong and no answer in turn; the review always right.
  Keys answer(const std::string& header, bool review) {
    const int item = std::stoi(header.substr(header.find('#') + 1));
    // Recorded before the answer is chosen, so a question still on screen at later waits gets no
    // second answer, even one left to time out. Run and pass belong to the entry because the same
    // item can return in either.
    if (!answered_.insert({run_, review, item}).second) return {};
    if (run_ == 2 && item == 4) return {"F10"};
    const bool top = bank_[item].correctChoice == 1;
    const int way = review ? 0 : item % 3;
    if (way == 2) return {};
    // With correctChoice 1, item 3 (way 0) sends Q then X, and item 4 (way 1) sends S then X. Any
    // other correctChoice swaps Q and S.
    return named(std::string(top == (way == 0) ? "Q" : "S") + "X");
  }

  frame::QuestionBank bank_;
  std::deque<Step> steps_;
  std::set<std::tuple<int, bool, int>> answered_;
  int run_ = 0;
  int gameWaits_ = 0;
};

}  // namespace velmora_test
