// The real server killed (SIGKILL) at moments of a lesson, or stopped (SIGTERM),
// and started again on its state folder: the page that comes back finds its
// lesson on the screen it had last, at the same item, score and stage; what
// moves (the answers, the bonus game's gun) within one step of where it stood.
#include <gtest/gtest.h>
#include <signal.h>

#include <boost/beast/http/verb.hpp>
#include <functional>
#include <nlohmann/json.hpp>

#include "drive_files.h"
#include "scratch_folder.h"
#include "server_process.h"
#include "socket_client.h"

namespace {

using namespace std::chrono_literals;
using console::web::ScreenPicture;
using serve_test::PageSocket;
using serve_test::ServerProcess;

constexpr auto stateWithin = 15s;
constexpr int topLane = 14;
constexpr int bottomLane = 18;
constexpr int bonusGunRow = 4;

std::string dump(const ScreenPicture& screen) {
  std::string text;
  for (int row = 1; row <= console::gridRows; ++row) text += std::to_string(row) + "|" + screen.rowText(row) + "|\n";
  return text;
}

using Holds = std::function<bool(const ScreenPicture&)>;

// Reads the page's messages until its screen holds; false when it does not in time.
bool shows(PageSocket& page, const Holds& holds) {
  const auto end = std::chrono::steady_clock::now() + stateWithin;
  while (!holds(page.screen())) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !page.next(left)) return false;
  }
  return true;
}

bool has(const ScreenPicture& screen, int row, std::string_view text) {
  return screen.rowText(row).find(text) != std::string::npos;
}
bool pressEnter(const ScreenPicture& s) { return s.rowText(19).starts_with("PRESS ENTER/RETURN"); }
// The completed sentence with the student's status below it.
bool status(const ScreenPicture& s) { return has(s, 10, "KAVLOM"); }
Holds onItem(int n) {
  return [n](const ScreenPicture& s) { return has(s, 1, "# " + std::to_string(n)) && s.rowText(20).starts_with("Q=UP"); };
}
// Where the row's first mark stands, 0 for a blank row.
std::size_t columnOf(const ScreenPicture& s, int row) {
  const std::size_t at = s.rowText(row).find_first_not_of(' ');
  return at == std::string::npos ? 0 : at + 1;
}

// Item n answered with the top lane, whether that hits or misses, up to the screen that follows its Enter.
bool answerWithTopLane(PageSocket& page, int n) {
  if (!shows(page, onItem(n))) return false;
  page.sendText("Q");
  page.sendText("X");
  if (!shows(page, [](const ScreenPicture& s) { return pressEnter(s) && (has(s, 16, "GOOD ANSWER") || status(s)); }))
    return false;
  if (has(page.screen(), 16, "GOOD ANSWER")) {
    page.sendText("Enter");
    if (!shows(page, [](const ScreenPicture& s) { return pressEnter(s) && status(s); })) return false;
  }
  page.sendText("Enter");
  return true;
}

bool pace(const ServerProcess& server, const std::string& id, int times) {
  return serve_test::send(server.port(), boost::beast::http::verb::post, "/teacher/lessons/" + id + "/pace",
                          {{"Authorization", "Bearer " + server.token()}}, R"({"times":)" + std::to_string(times) + "}")
             .status == 200;
}

// What the teacher's list says of the lesson: its item, score and stage.
std::string listed(const ServerProcess& server) {
  const auto reply = serve_test::get(server.port(), "/teacher/lessons", {{"Authorization", "Bearer " + server.token()}});
  const nlohmann::json lessons = nlohmann::json::parse(reply.body, nullptr, false);
  if (!lessons.is_array() || lessons.size() != 1) return reply.body;
  const nlohmann::json& lesson = lessons[0];
  return "item " + lesson.value("itemNumber", nlohmann::json()).dump() + ", score " +
         lesson.value("score", nlohmann::json()).dump() + ", " + lesson.value("stage", std::string());
}

// Whether the resumed screen is the last one the page had, or what moves in the given rows a step on.
using WithinAStep = std::function<bool(const ScreenPicture& last, const ScreenPicture& resumed)>;

bool sameBut(const ScreenPicture& last, const ScreenPicture& resumed, std::initializer_list<int> moving,
             const std::function<bool(int row)>& movedAStep) {
  for (int row = 1; row <= console::gridRows; ++row) {
    if (last.rowText(row) == resumed.rowText(row)) continue;
    if (std::find(moving.begin(), moving.end(), row) == moving.end() || !movedAStep(row)) return false;
  }
  return true;
}

bool exactly(const ScreenPicture& last, const ScreenPicture& resumed) { return last == resumed; }

// The answers scroll rightwards a column a step: the resumed ones stand where they stood, or a column on.
bool answersAStepOn(const ScreenPicture& last, const ScreenPicture& resumed) {
  return sameBut(last, resumed, {topLane, bottomLane}, [&](int row) {
    const std::size_t was = columnOf(last, row);
    return was != 0 && columnOf(resumed, row) == was + 1 && last.rowText(row).substr(was - 1, 5) ==
                                                                 resumed.rowText(row).substr(was, 5);
  });
}

// The gun blinks leftwards along its row: shown, hidden, or shown a column on.
bool gunAStepOn(const ScreenPicture& last, const ScreenPicture& resumed) {
  return sameBut(last, resumed, {bonusGunRow}, [&](int) {
    const std::size_t was = columnOf(last, bonusGunRow);
    const std::size_t now = columnOf(resumed, bonusGunRow);
    return was == 0 || now == 0 || now + 1 == was;
  });
}

struct Moment {
  const char* name;
  // The pace it is reached at: a screen that stands still stands for seconds, far longer than the kill takes.
  int pace;
  // From the lesson's first item to the moment it is killed at.
  std::function<bool(PageSocket&)> reach;
  WithinAStep withinAStep;
  // SIGKILL, as a crash; or SIGTERM, as a restart of the service, which writes the result file first.
  int signal = SIGKILL;
};

std::vector<Moment> moments() {
  return {
      {"answersScrollOnItem2", 1,
       [](PageSocket& page) {
         return answerWithTopLane(page, 1) && shows(page, [](const ScreenPicture& s) {
                  return onItem(2)(s) && columnOf(s, topLane) >= 8;
                });
       },
       answersAStepOn},
      {"answersScrollOnItem2AtAStop", 1,
       [](PageSocket& page) {
         return answerWithTopLane(page, 1) && shows(page, [](const ScreenPicture& s) {
                  return onItem(2)(s) && columnOf(s, topLane) >= 8;
                });
       },
       answersAStepOn, SIGTERM},
      {"aMissedShotsMessage", 10,
       [](PageSocket& page) {
         page.sendText("Q");
         page.sendText("X");
         return shows(page, [](const ScreenPicture& s) { return has(s, 16, "WRONG ANSWER"); });
       },
       exactly},
      {"aMissedShotsStatusBeforePressEnter", 10,
       [](PageSocket& page) {
         page.sendText("Q");
         page.sendText("X");
         return shows(page, [](const ScreenPicture& s) { return status(s) && !pressEnter(s); });
       },
       exactly},
      {"aMissedShotsStatusWithPressEnter", 1,
       [](PageSocket& page) {
         page.sendText("Q");
         page.sendText("X");
         return shows(page, [](const ScreenPicture& s) { return status(s) && pressEnter(s); });
       },
       exactly},
      {"theBonusGamesSweep", 1,
       [](PageSocket& page) {
         for (int n = 1; n <= 4; ++n)
           if (!answerWithTopLane(page, n)) return false;
         if (!shows(page, onItem(5))) return false;
         page.sendText("Q");
         page.sendText("X");
         if (!shows(page, [](const ScreenPicture& s) { return has(s, 16, "GOOD ANSWER") || has(s, 18, "PRESS ANY KEY"); }))
           return false;
         if (has(page.screen(), 16, "GOOD ANSWER")) page.sendText("Enter");
         if (!shows(page, [](const ScreenPicture& s) { return has(s, 18, "PRESS ANY KEY TO START"); })) return false;
         page.sendText("B");
         return shows(page, [](const ScreenPicture& s) {
           return has(s, 2, "SHOTS LEFT") && columnOf(s, bonusGunRow) != 0 && columnOf(s, bonusGunRow) < 30;
         });
       },
       gunAStepOn},
  };
}

void PrintTo(const Moment& moment, std::ostream* out) { *out << moment.name; }

class KilledAt : public testing::TestWithParam<Moment> {};

TEST_P(KilledAt, aMomentResumesOnTheScreenThePageHadLast) {
  const Moment& moment = GetParam();
  velmora_test::ScratchFolder home("velmora-resume");
  std::filesystem::create_directories(home.path() / "drive" / "USER_PRG" / "SCORES");
  const std::vector<std::string> arguments{"--step-ns", "2000", "--state-dir", (home.path() / "state").string(), "--drive",
                                           "M=" + (home.path() / "drive").string()};
  ServerProcess first(arguments);
  PageSocket page(first.port());
  const std::string id = page.start();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(page.registerAndPlay("KAVLOM", "OPC"));
  ASSERT_TRUE(pace(first, id, moment.pace));
  ASSERT_TRUE(moment.reach(page)) << dump(page.screen());
  const std::string before = listed(first);

  first.signal(moment.signal);
  // What reached the page before the connection went is the last it had; a stop waits for its page to hear it.
  while (page.next(stateWithin)) {
  }
  EXPECT_EQ(first.waitForExit(stateWithin), moment.signal == SIGKILL ? 128 + SIGKILL : 0) << first.output();
  ASSERT_FALSE(page.open());
  const ScreenPicture last = page.screen();

  ServerProcess second(arguments);
  PageSocket back(second.port());
  EXPECT_EQ(back.start("attach " + id), id);
  // Its first screen: a page starts with no cell at all.
  ASSERT_TRUE(shows(back, [](const ScreenPicture& s) { return s.cells[0] != 0; }));
  EXPECT_TRUE(moment.withinAStep(last, back.screen())) << "last:\n" << dump(last) << "resumed:\n" << dump(back.screen());
  EXPECT_EQ(listed(second), before);
  if (moment.signal == SIGTERM) {
    // The file written at the stop says the item the lesson resumes on.
    const std::string result = velmora_test::fileBytes(home.path() / "drive" / "USER_PRG" / "SCORES" / "CKAVLOM.GN1");
    EXPECT_NE(result.find("\r\nSTOPPED AT # 2 \r\n"), std::string::npos) << result;
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, KilledAt, testing::ValuesIn(moments()),
                         [](const testing::TestParamInfo<Moment>& param) { return std::string(param.param.name); });

}  // namespace
