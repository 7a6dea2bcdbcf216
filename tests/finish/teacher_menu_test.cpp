/*
 * Types one line at the teacher's menu and checks the screen that comes next and the rows left on
 * the display. One call handles one choice: 1 ends the run, 3 asks for another Enter and restarts,
 * and anything else returns the menu itself.
 */
#include "finish/teacher_menu.h"

#include <gtest/gtest.h>

#include "scenario.h"

namespace {

using velmora_test::Scenario;

using velmora_test::padded;

TEST(TeacherMenu, takesTheChoiceFromTheFieldOfTheLine) {
  struct Case {
    std::string typed;
    frame::Screen next;
  };
  // The choice is compared as text, up to a comma and without leading blanks. So "   3" and "3,x"
  // count as 3, but "3 " and "03" do not.
  const Case cases[] = {
      {"1", frame::Screen::endOfRun},    {"3", frame::Screen::startUp},
      {"   3", frame::Screen::startUp},  {"3,x", frame::Screen::startUp},
      {"3 ", frame::Screen::teacherMenu}, {"03", frame::Screen::teacherMenu},
      {"2", frame::Screen::teacherMenu}, {"", frame::Screen::teacherMenu},
      {"1 ", frame::Screen::teacherMenu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("choice '" + c.typed + "'");
    Scenario s;
    s.type(c.typed + "\r");
    const bool restarts = c.next == frame::Screen::startUp;
    if (restarts) {
      // Queued ahead of the answer, so that row 18 is looked at before ANY appears in it.
      s.onceIdle([&] { EXPECT_EQ(s.row(18), padded("PRESS <ENTER>? ")); });
      s.whenIdle("ANY\r");
    }
    frame::Screen next{};
    s.run([&](frame::Lesson& lesson) { next = finish::teacherMenu(lesson); });
    EXPECT_EQ(next, c.next);
    EXPECT_TRUE(s.scriptDone());
    EXPECT_EQ(s.row(5), padded("TEACHER'S MENU"));
    EXPECT_EQ(s.row(12), padded("1. RETURN TO DOS"));
    EXPECT_EQ(s.row(14), padded("3. RUN THIS PROGRAM AGAIN"));
    EXPECT_EQ(s.row(17), padded("YOUR CHOICE: ? " + c.typed));
    EXPECT_EQ(s.row(18), padded(restarts ? "PRESS <ENTER>? ANY" : ""));
    for (int r : {1, 4, 6, 11, 13, 15, 16, 19}) EXPECT_EQ(s.row(r), padded("")) << r;
  }
}

}  // namespace
