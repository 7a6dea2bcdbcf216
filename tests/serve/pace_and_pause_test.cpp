// A lesson's pace and the class's pause: lessons side by side in one hall at
// different paces, the teacher's routes that set them, the seat that keeps a
// pace, and the pause that stands every lesson's clock.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "console/web/browser_keys.h"
#include "drive_files.h"
#include "page_student.h"
#include "scenario.h"
#include "serve/lessons/served_lesson.h"
#include "socket_client.h"

namespace {

using namespace std::chrono_literals;
using console::Steps;
using serve::LessonSnapshot;
using serve_test::HttpReply;
using serve_test::PageSocket;
using serve_test::TestClassroom;
namespace http = boost::beast::http;

struct QuietPage : console::web::PageLink {
  void wake() override {}
};

// What a lesson's counting steps show of its waits: the fixed wait of the
// caps-lock notice, the confirmation of the speed and the steps of the lanes.
struct PacedRun {
  int pace = 1;
  Steps noticeWait = 0;
  Steps speedConfirmation = 0;
  std::vector<Steps> laneSteps;
};

// A student at the medium speed who lets the first item's answers scroll five steps, then the teacher's F10.
class LaneWatcher {
 public:
  LaneWatcher(serve::ServedLesson& lesson, std::string name) : lesson_(lesson), name_(std::move(name)) {}

  void onWait(bool forKey, PacedRun& run) {
    const LessonSnapshot now = lesson_.snapshot();
    const Steps step = lesson_.console().now();
    const auto shows = [&now](int row, std::string_view text) { return now.picture.rowText(row).find(text) != std::string::npos; };
    std::string keys;
    if (shows(10, "CAPS LOCK ON")) {
      if (!noticeShownAt_) noticeShownAt_ = step;
      if (forKey) {
        run.noticeWait = step - *noticeShownAt_;
        keys = "x";
      }
    } else if (shows(19, "PRESS S TO START")) {
      keys = "S";
    } else if (forKey && shows(10, "LOGIN NAME")) {
      keys = name_ + "\r";
    } else if (forKey && shows(10, "CLASS SECTION")) {
      keys = "OPA\r";
    } else if (shows(1, "DIRECTIONS:")) {
      keys = "C";
    } else if (forKey && shows(3, "CHOOSE A SPEED")) {
      keys = "2";
    } else if (shows(3, "CHOOSE A SPEED") && !forKey) {
      if (!confirmedAt_) confirmedAt_ = step;
    } else if (now.picture.rowText(20).starts_with("Q=UP")) {
      if (confirmedAt_ && run.speedConfirmation == 0) run.speedConfirmation = step - *confirmedAt_;
      const std::size_t column = now.picture.rowText(14).find_first_not_of(' ');
      if (column != lastColumn_) {
        if (laneAt_) run.laneSteps.push_back(step - *laneAt_);
        laneAt_ = step;
        lastColumn_ = column;
      }
      if (run.laneSteps.size() == 5 && !stopped_) {
        stopped_ = true;
        lesson_.console().deliverKey(console::f10Key);
      }
    } else if (forKey && shows(20, "PRESS <ENTER> PLEASE.")) {
      keys = "\r";
    } else if (forKey && shows(17, "YOUR CHOICE")) {
      keys = "1\r";
    }
    for (const char key : keys) lesson_.console().deliverKey(console::Keystroke::of(static_cast<unsigned char>(key)));
  }

 private:
  serve::ServedLesson& lesson_;
  const std::string name_;
  std::optional<Steps> noticeShownAt_;
  std::optional<Steps> confirmedAt_;
  std::optional<Steps> laneAt_;
  std::size_t lastColumn_ = std::string::npos;
  bool stopped_ = false;
};

TEST(LessonPace, stretchesTheWaitsThatFollowTheSpeedBesideALessonAtTheNormalPaceAndKeepsTheFixedOnes) {
  velmora_test::Scenario drive;  // for its temporary folder
  std::filesystem::create_directories(drive.driveFolder() / "USER_PRG" / "SCORES");
  frame::DosDrives drives;
  drives.map('M', drive.driveFolder());
  serve::LessonHall hall;
  const int paces[] = {1, 2, 4, 10};
  std::vector<std::shared_ptr<serve::ServedLesson>> lessons;
  std::vector<std::unique_ptr<LaneWatcher>> watchers;
  std::vector<PacedRun> runs(std::size(paces));
  const auto page = std::make_shared<QuietPage>();
  for (std::size_t i = 0; i < std::size(paces); ++i) {
    auto lesson = std::make_shared<serve::ServedLesson>(std::to_string(i), static_cast<int>(i + 1), drives,
                                                        console::web::WebSettings{.virtualSteps = true});
    lesson->setPace(paces[i]);
    runs[i].pace = paces[i];
    lesson->console().attach(page);
    watchers.push_back(std::make_unique<LaneWatcher>(*lesson, "PACE" + std::string(1, static_cast<char>('A' + i))));
    lesson->console().onWait([watcher = watchers.back().get(), run = &runs[i]](bool forKey) { watcher->onWait(forKey, *run); });
    lessons.push_back(std::move(lesson));
  }
  for (const auto& lesson : lessons) lesson->start(hall, [](serve::ServedLesson&, const serve::LessonEnding&) {});
  for (const auto& lesson : lessons) lesson->join();

  const PacedRun& normal = runs[0];
  // The medium speed: a delay unit is twice 9000 counting steps; its confirmation stays for three times 9000.
  ASSERT_EQ(normal.laneSteps, std::vector<Steps>(5, 18'000));
  EXPECT_EQ(normal.speedConfirmation, 27'000);
  for (const PacedRun& run : runs) {
    ASSERT_EQ(run.laneSteps.size(), 5u) << "pace " << run.pace;
    for (const Steps step : run.laneSteps)
      EXPECT_EQ(step, run.pace * normal.laneSteps.front()) << "a lane's step at pace " << run.pace;
    EXPECT_EQ(run.speedConfirmation, run.pace * normal.speedConfirmation) << "pace " << run.pace;
    EXPECT_EQ(run.noticeWait, 500) << "the caps-lock notice's fixed wait at pace " << run.pace;
  }
}

TEST(LessonPace, leavesTheResultFileAsItIs) {
  std::map<int, std::string> files;
  for (const int pace : {1, 10}) {
    velmora_test::Scenario drive;
    std::filesystem::create_directories(drive.driveFolder() / "USER_PRG" / "SCORES");
    frame::DosDrives drives;
    drives.map('M', drive.driveFolder());
    serve::LessonHall hall;
    serve::ServedLesson lesson("0123", 1, drives, {.virtualSteps = true});
    lesson.setPace(pace);
    lesson.console().attach(std::make_shared<QuietPage>());
    velmora_test::PlannedStudent student;
    lesson.console().onWait([&](bool forKey) {
      for (const std::string& name : student.react(lesson.snapshot().picture, forKey))
        lesson.console().deliverKey(console::web::browserKey(name).key);
    });
    lesson.start(hall, [](serve::ServedLesson&, const serve::LessonEnding&) {});
    lesson.join();
    const std::string file = velmora_test::fileBytes(drive.driveFolder() / "USER_PRG" / "SCORES" / "CKAVLOM.GN1");
    // The first line holds the server's date and time; the rest is the lesson's.
    files[pace] = file.substr(std::min(file.find("\r\n"), file.size()));
  }
  ASSERT_NE(files[1], "");
  EXPECT_EQ(files[10], files[1]);
}

std::map<std::string, std::string> bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

HttpReply post(TestClassroom& room, const std::string& target, const std::string& body) {
  return serve_test::send(room.port(), http::verb::post, target, bearer(room.token()), body);
}

// Reads the page's text messages until one is `text`.
bool hears(PageSocket& page, const std::string& text) {
  for (int i = 0; i < 20; ++i) {
    const auto said = page.nextText();
    if (!said) return false;
    if (*said == text) return true;
  }
  return false;
}

int paceOf(TestClassroom& room, const std::string& id) {
  const auto lesson = room.registry().find(id);
  return lesson ? lesson->snapshot().pace : 0;
}

TEST(LessonPace, isOneOfFourTimesAndStaysWithTheSeatForItsNextLesson) {
  TestClassroom room({.maxLessons = 8});
  PageSocket first(room.port());
  const std::string id = first.start("new seat=PC07");
  ASSERT_NE(id, "");
  const std::string route = "/teacher/lessons/" + id + "/pace";
  const struct {
    const char* body;
    int status;
  } requests[] = {
      {R"({"times":4})", 200}, {R"({"times":3})", 400},   {R"({"times":0})", 400},  {R"({"times":-4})", 400},
      {R"({"times":4.0})", 400}, {R"({"times":"4"})", 400}, {R"({"times":true})", 400}, {R"({"times":4,"x":1})", 400},
      {R"([4])", 400},          {R"({})", 400},            {"not json", 400},        {R"({"times":99999999999999999999})", 400},
      {"", 400},
  };
  for (const auto& request : requests) {
    const HttpReply reply = post(room, route, request.body);
    EXPECT_EQ(reply.status, request.status) << request.body << ": " << reply.body;
  }
  EXPECT_EQ(post(room, route, R"({"times":10})").body, R"({"times":10})");
  EXPECT_EQ(paceOf(room, id), 10) << "a refused pace changes nothing";
  EXPECT_TRUE(hears(first, R"({"pace":10})")) << "the page hears its pace";
  EXPECT_EQ(post(room, "/teacher/lessons/0123/pace", R"({"times":2})").status, 404);
  EXPECT_NE(serve_test::get(room.port(), "/teacher/lessons", bearer(room.token())).body.find("\"pace\":10"),
            std::string::npos);

  // The seat keeps it for the next lesson on it; another seat, or none, goes at the normal pace.
  PageSocket second(room.port());
  const std::string next = second.start("new seat=PC07");
  EXPECT_EQ(paceOf(room, next), 10);
  PageSocket elsewhere(room.port());
  EXPECT_EQ(paceOf(room, elsewhere.start("new seat=PC08")), 1);
  PageSocket seatless(room.port());
  EXPECT_EQ(paceOf(room, seatless.start()), 1);
  // Until the teacher changes it.
  EXPECT_EQ(post(room, "/teacher/lessons/" + next + "/pace", R"({"times":1})").status, 200);
  PageSocket third(room.port());
  EXPECT_EQ(paceOf(room, third.start("new seat=PC07")), 1);
}

TEST(ClassPause, standsEveryLessonsClockTakesNoKeyOfThePagesAndWaitsForTheTeacher) {
  TestClassroom room({});
  PageSocket anna(room.port());
  PageSocket bert(room.port());
  const std::string annaId = anna.start();
  const std::string bertId = bert.start();
  ASSERT_TRUE(anna.registerAndPlay("ANNA", "OPA"));
  ASSERT_TRUE(bert.waitShown("CAPS LOCK ON"));

  for (const char* body : {"", R"({"paused":"yes"})", R"({"paused":true,"minutes":0})", R"({"paused":true,"minutes":121})",
                           R"({"paused":true,"minutes":1.5})", R"({"paused":false,"minutes":5})", R"({"paused":true,"x":1})"})
    EXPECT_EQ(post(room, "/teacher/lessons/pause", body).status, 400) << body;
  EXPECT_EQ(post(room, "/teacher/lessons/pause", R"({"paused":true})").body, R"({"paused":2})");
  EXPECT_TRUE(hears(anna, R"({"paused":true})"));
  EXPECT_TRUE(hears(bert, R"({"paused":true})"));

  // A lesson opened now waits too.
  PageSocket late(room.port());
  const std::string lateId = late.start();
  EXPECT_TRUE(hears(late, R"({"paused":true})"));

  const auto clocks = [&] {
    std::vector<Steps> steps;
    for (const std::string& id : {annaId, bertId, lateId}) steps.push_back(room.registry().find(id)->console().now());
    return steps;
  };
  const std::vector<Steps> stood = clocks();
  // The give-up key would end the item at once, were it taken.
  const std::string question = anna.screen().rowText(4);
  anna.sendText("|");
  bert.sendText("x");
  // A running clock counts 1000 steps a millisecond here.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(clocks(), stood) << "every clock stands";
  EXPECT_EQ(anna.screen().rowText(4), question);

  EXPECT_EQ(post(room, "/teacher/lessons/pause", R"({"paused":false})").body, R"({"paused":0})");
  EXPECT_TRUE(hears(anna, R"({"paused":false})"));
  EXPECT_TRUE(hears(late, R"({"paused":false})"));
  // Had the key typed in the pause been taken, now or later, it would have left the caps-lock
  // notice, and these keys would end on a login name of two letters.
  for (const auto& [key, shown] : {std::pair{"S", "PRESS S TO START"}, {"S", "LOGIN NAME"}, {"Q", "? Q"}}) {
    bert.sendText(key);
    ASSERT_TRUE(bert.waitShown(shown)) << shown << ": the key typed in the pause is not taken";
  }
  // Nor was the give-up key, which would have ended the item at once.
  EXPECT_TRUE(anna.waitShown("NO ANSWER!", 10s)) << "the item goes on to its end from where it stood";
}

TEST(ClassPause, withMinutesGoesOnByItselfAndTellsThePageHowLong) {
  TestClassroom room({});
  PageSocket anna(room.port());
  anna.start();
  ASSERT_TRUE(anna.waitShown("CAPS LOCK ON"));
  EXPECT_EQ(post(room, "/teacher/lessons/pause", R"({"paused":true,"minutes":2})").body, R"({"paused":1})");
  const auto said = anna.nextText();
  ASSERT_TRUE(said);
  EXPECT_TRUE(*said == R"({"paused":true,"secondsLeft":120})" || *said == R"({"paused":true,"secondsLeft":119})") << *said;
  const serve::LessonRegistry::ClassPause pause = room.registry().classPause();
  EXPECT_TRUE(pause.paused);
  ASSERT_TRUE(pause.endsAt);
  EXPECT_GT(*pause.endsAt - std::chrono::steady_clock::now(), 110s);
}

// The lift by itself, on virtual time: the pause's own minutes pass at once, and the clock goes on after them.
TEST(ClassPause, endsWhereItsTimeEndsAndTheClockGoesOnFromThere) {
  console::web::WebBackend backend({.stepNs = 10'000, .virtualSteps = true});
  backend.attach(std::make_shared<QuietPage>());
  backend.pauseClass(std::chrono::seconds(90));
  ASSERT_TRUE(backend.pause().paused);
  EXPECT_EQ(backend.pause().left, std::chrono::milliseconds(90'000));
  const std::uint64_t version = backend.pause().version;
  backend.waitForInput(Steps{1000});
  EXPECT_EQ(backend.now(), 1000) << "ninety seconds stood: the wait is as long as it was";
  EXPECT_FALSE(backend.pause().paused);
  EXPECT_GT(backend.pause().version, version) << "the page hears it";
  backend.waitForInput(Steps{2000});
  EXPECT_EQ(backend.now(), 2000);
}

}  // namespace
