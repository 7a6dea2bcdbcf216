/*
 * Checks how registration reads a login name and a class section. Each test types its answers
 * ahead or queues them as script steps on a Scenario, runs setup::registration over it, then looks
 * at the stored player and, where it matters, at beeps and screen rows. Script steps fire in the
 * order they were queued, so a check sits between the answers it belongs to.
 */
#include "setup/registration.h"

#include <gtest/gtest.h>

#include "scenario.h"

namespace {

using velmora_test::Scenario;

using velmora_test::padded;

struct Registered {
  Scenario::End end;
  frame::Screen next;
};

Registered registerWith(Scenario& s, std::string_view typed) {
  s.type(typed);
  frame::Screen next{};
  // If an exception ends the routine, next keeps its zero value, so it tells something only when
  // the routine came back.
  const auto end = s.run([&](frame::Lesson& lesson) { next = setup::registration(lesson); });
  return {end, next};
}

TEST(Registration, keepsAtMostEightCharactersOfTheLoginName) {
  struct Case {
    std::string_view typed;
    std::string_view kept;
  };
  // Nine characters lose the last one: ABCDEFGHI becomes ABCDEFGH. Leading blanks are dropped and
  // a comma ends the name, so KAV,LOM after two blanks leaves KAV; lower case and marks such as /
  // and : stay.
  for (const Case c : {Case{"KAVLOM", "KAVLOM"}, Case{"ABCDEFGH", "ABCDEFGH"}, Case{"ABCDEFGHI", "ABCDEFGH"},
                       Case{"kavlom.03", "kavlom.0"}, Case{"  KAV,LOM", "KAV"}, Case{"A/\\:..", "A/\\:.."}}) {
    Scenario s;
    const auto result = registerWith(s, std::string(c.typed) + "\rOPC\r");
    EXPECT_EQ(result.next, frame::Screen::directions) << c.typed;
    EXPECT_EQ(s.state().playerCount, 1);
    EXPECT_EQ(s.state().players[1].loginName, c.kept) << c.typed;
    EXPECT_EQ(s.state().players[1].classSection, "OPC") << c.typed;
    EXPECT_EQ(s.backend().beeps(), 0);
  }
}

TEST(Registration, showsTheLoginQuestionAndBeepsAndAsksAgainForAnEmptyName) {
  Scenario s;
  s.onceIdle([&] {
    EXPECT_EQ(s.row(10), padded(" WRITE YOUR LOGIN NAME, PLEASE."));
    EXPECT_EQ(s.row(11), padded(""));
    EXPECT_EQ(s.row(12), padded("FOR EXAMPLE: KAVLOM.03 "));
    EXPECT_EQ(s.row(13), padded("? "));
  });
  s.whenIdle("\r");
  s.whenIdle("   \r");
  s.onceIdle([&] {
    EXPECT_EQ(s.backend().beeps(), 2) << "blanks alone are an empty name too";
    EXPECT_EQ(s.row(13), padded("? ")) << "asked again on a freshly cleared screen";
    EXPECT_EQ(s.row(14), padded(""));
    EXPECT_EQ(s.cursorRow(), 13);
    EXPECT_EQ(s.cursorColumn(), 3);
  });
  s.whenIdle("KAVLOM\rOPC\r");
  s.run([](frame::Lesson& lesson) { setup::registration(lesson); });
  // A check whose wait never came would otherwise go unnoticed, as its expectations sit inside the
  // script.
  EXPECT_TRUE(s.scriptDone());
  EXPECT_EQ(s.state().players[1].loginName, "KAVLOM");
  EXPECT_EQ(s.backend().beeps(), 2);
}

TEST(Registration, asksOnlyTheSectionAgainUntilItIsOneOfTheSixCodes) {
  for (std::string_view refused : {"opc", "OPG", "OP", "", "OPCC", "OPC "}) {
    Scenario s;
    // Held back until the refused answer has been read and the program waits again, so it answers
    // the repeated question.
    s.whenIdle("OPC\r");
    const auto result = registerWith(s, "KAVLOM\r" + std::string(refused) + "\r");
    EXPECT_EQ(result.end, Scenario::End::returned) << refused;
    EXPECT_EQ(s.state().players[1].loginName, "KAVLOM") << refused;
    EXPECT_EQ(s.state().players[1].classSection, "OPC") << refused;
    EXPECT_EQ(s.backend().beeps(), 0) << refused;
    // The screen of the last question, drawn afresh.
    EXPECT_EQ(s.row(10), padded("WRITE YOUR CLASS SECTION, PLEASE"));
    EXPECT_EQ(s.row(11), padded("(OPA, OPB ...)"));
    EXPECT_EQ(s.row(12), padded("? OPC"));
    EXPECT_EQ(s.row(13), padded(""));
  }
}

TEST(Registration, acceptsEachCodeAsTheFieldOfTheLine) {
  struct Case {
    std::string_view typed;
    std::string_view section;
  };
  // Leading blanks are skipped and a comma ends the field, so OPE,F counts as OPE.
  for (const Case c : {Case{"OPA", "OPA"}, Case{"OPB", "OPB"}, Case{"OPC", "OPC"}, Case{"OPD", "OPD"},
                       Case{"OPE", "OPE"}, Case{"OPF", "OPF"}, Case{"   OPD", "OPD"}, Case{"OPE,F", "OPE"}}) {
    Scenario s;
    const auto result = registerWith(s, "KAVLOM\r" + std::string(c.typed) + "\r");
    EXPECT_EQ(result.next, frame::Screen::directions) << c.typed;
    EXPECT_EQ(s.state().players[1].classSection, c.section) << c.typed;
  }
}

}  // namespace
