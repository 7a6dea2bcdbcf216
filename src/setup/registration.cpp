/*
 * Asks for a login name and a class section, stores both in the player's record and leads on to
 * the directions. Each question is asked again on a cleared screen until its answer is accepted.
 */
#include "setup/registration.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "frame/print_at.h"

namespace setup {

namespace {

constexpr std::string_view bell = "\a";

std::string askLoginName(frame::Lesson& lesson) {
  auto& console = lesson.console;
  for (;;) {
    console.clearScreen();
    frame::printAt(lesson, 10, 2, "WRITE YOUR LOGIN NAME, PLEASE.");
    console.endLine();
    console.print("FOR EXAMPLE: KAVLOM.03 ");
    console.endLine();
    std::string name = console.lineInput("");
    // Longer names are cut, not refused: "KAVLOM.03" has nine characters and is kept as
    // "KAVLOM.0".
    if (!name.empty()) return name.substr(0, loginNameLength);
    console.print(bell);
    console.endLine();
  }
}

std::string askClassSection(frame::Lesson& lesson) {
  auto& console = lesson.console;
  for (;;) {
    console.clearScreen();
    frame::printAt(lesson, 10, 1, "WRITE YOUR CLASS SECTION, PLEASE");
    console.print("(OPA, OPB ...)");
    console.endLine();
    std::string section = console.lineInput("");
    // The match is exact, so "opa" or "OPA " brings the question back.
    if (std::find(classSections.begin(), classSections.end(), section) != classSections.end())
      return section;
  }
}

}  // namespace

frame::Screen registration(frame::Lesson& lesson) {
  lesson.console.clearScreen();
  lesson.state.playerCount = 1;
  // Players are numbered from 1, so the single player is players[1].
  for (int p = 1; p <= lesson.state.playerCount; ++p) {
    frame::Player& player = lesson.state.players[p];
    player.loginName = askLoginName(lesson);
    player.classSection = askClassSection(lesson);
  }
  return frame::Screen::directions;
}

}  // namespace setup
