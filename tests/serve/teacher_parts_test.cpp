// The teacher's side without sockets: where a lesson stands as it runs, the
// wall's order and its updates, the key list a script sends, and the brake on
// wrong tokens.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <iterator>
#include <regex>
#include <thread>

#include "console/web/browser_keys.h"
#include "drive_files.h"
#include "page_student.h"
#include "report/html_report.h"
#include "report_fixtures.h"
#include "scenario.h"
#include "serve/http/json_text.h"
#include "serve/lessons/served_lesson.h"
#include "serve/teacher/class_report_keeper.h"
#include "serve/teacher/teacher_wall.h"
#include "serve/teacher/wrong_token_brake.h"
#include "socket_client.h"

namespace {

using serve::LessonSnapshot;
using serve::LessonStage;
using console::web::ScreenPicture;

// The page of a lesson, told on the lesson's thread each time there is news:
// what the list would say of the lesson at that moment must not be behind it.
struct CheckingPage : console::web::PageLink {
  serve::ServedLesson* lesson = nullptr;
  bool listed = true;
  std::vector<std::string> behind;

  void wake() override {
    const LessonSnapshot facts = lesson->snapshot();
    const ScreenPicture shown = lesson->console().picture();
    const auto showing = [&shown](std::string_view text) {
      for (int row = 1; row <= console::gridRows; ++row)
        if (shown.rowText(row).find(text) != std::string::npos) return true;
      return false;
    };
    const bool atTheEnd = facts.stage == LessonStage::stopScreen || facts.stage == LessonStage::teacherMenu;
    if (showing("STOPPED AT QUESTION") && !atTheEnd && !facts.ended)
      behind.push_back("the stop screen shown at stage " + std::string(serve::stageName(facts.stage)));
    if (showing("TEACHER'S MENU") && facts.stage != LessonStage::teacherMenu && !facts.ended)
      behind.push_back("the teacher's menu shown at stage " + std::string(serve::stageName(facts.stage)));
    if (lesson->ending() && listed) behind.push_back("the ending told while the lesson is still listed");
  }
};

// A lesson on the server with virtual steps, played by a student who reacts
// to its screen; `teacher` may type into it at any wait, as the teacher's
// routes do from another thread. Records each stage as it changes.
struct WatchedRun {
  std::vector<LessonStage> stages;
  std::string resultFile;
  // What the page was told ahead of the lesson's facts or of its list.
  std::vector<std::string> behind;
};

WatchedRun watchRun(const std::function<std::vector<console::Keystroke>(const LessonSnapshot&)>& teacher = {}) {
  velmora_test::Scenario drive;  // for its temporary folder
  std::filesystem::create_directories(drive.driveFolder() / "USER_PRG" / "SCORES");
  frame::DosDrives drives;
  drives.map('M', drive.driveFolder());
  serve::LessonHall hall;
  serve::ServedLesson lesson("0123", 1, drives, {.virtualSteps = true});
  const auto page = std::make_shared<CheckingPage>();
  page->lesson = &lesson;
  lesson.console().attach(page);
  velmora_test::PlannedStudent student;
  WatchedRun run;
  lesson.console().onWait([&](bool forKey) {
    const LessonSnapshot now = lesson.snapshot();
    if (run.stages.empty() || run.stages.back() != now.stage) run.stages.push_back(now.stage);
    if (teacher) {
      const auto typed = teacher(now);
      for (const console::Keystroke key : typed) lesson.console().deliverKey(key);
      if (!typed.empty()) return;
    }
    for (const std::string& name : student.react(now.picture, forKey))
      lesson.console().deliverKey(console::web::browserKey(name).key);
  });
  lesson.start(hall, [&page](serve::ServedLesson&, const serve::LessonEnding&) { page->listed = false; });
  lesson.join();
  run.stages.push_back(lesson.snapshot().stage);
  run.resultFile = velmora_test::fileBytes(drive.driveFolder() / "USER_PRG" / "SCORES" / "CKAVLOM.GN1");
  run.behind = page->behind;
  return run;
}

TEST(LessonStages, followTheRunFromTheOpeningScreensToItsEnd) {
  const WatchedRun run = watchRun();
  std::vector<LessonStage> expected = {LessonStage::openingScreens};
  // The built-in bank's 53 items have a bonus game after items 5, 10, ... 50.
  for (int game = 0; game < 9; ++game) expected.insert(expected.end(), {LessonStage::firstPass, LessonStage::bonusGame});
  expected.insert(expected.end(), {LessonStage::firstPass, LessonStage::review, LessonStage::stopScreen,
                                   LessonStage::teacherMenu,
                                   // "3" runs it again; the second student is stopped with F10 at item 4.
                                   LessonStage::openingScreens, LessonStage::firstPass, LessonStage::stopScreen,
                                   LessonStage::teacherMenu, LessonStage::ended});
  EXPECT_EQ(run.stages, expected);
  EXPECT_NE(run.resultFile.find("STOPPED AT # 54 \r\n"), std::string::npos);
  EXPECT_EQ(run.behind, std::vector<std::string>{}) << "the page is never told more than the list says";
}

TEST(LessonStages, aStopInTheBonusGameIsTheF10OfTheKeyboardAndLeavesTheGameBehind) {
  bool stopped = false;
  const WatchedRun run = watchRun([&](const LessonSnapshot& now) -> std::vector<console::Keystroke> {
    if (stopped || now.stage != LessonStage::bonusGame) return {};
    stopped = true;
    return {console::f10Key};
  });
  const std::vector<LessonStage> expected = {
      LessonStage::openingScreens, LessonStage::firstPass,   LessonStage::bonusGame,      LessonStage::stopScreen,
      LessonStage::teacherMenu,    LessonStage::openingScreens, LessonStage::firstPass, LessonStage::stopScreen,
      LessonStage::teacherMenu,    LessonStage::ended};
  EXPECT_EQ(run.stages, expected);
  EXPECT_NE(run.resultFile.find("\r\nSTOPPED AT # 5 \r\n"), std::string::npos) << run.resultFile.substr(0, 200);
}

LessonSnapshot tile(int serial, std::string section, std::string name, LessonStage stage = LessonStage::firstPass) {
  LessonSnapshot lesson;
  lesson.id = "id" + std::to_string(serial);
  lesson.serial = serial;
  lesson.classSection = std::move(section);
  lesson.loginName = std::move(name);
  lesson.stage = stage;
  return lesson;
}

std::vector<int> serials(const std::vector<LessonSnapshot>& lessons) {
  std::vector<int> order;
  for (const auto& lesson : lessons) order.push_back(lesson.serial);
  return order;
}

TEST(WallOrder, isBySectionThenNameWithRunsNotYetRegisteredLast) {
  std::vector<LessonSnapshot> lessons = {
      tile(1, "", ""),           tile(2, "OPB", "ANNA"), tile(3, "OPA", "ZOE"), tile(4, "", "HALF"),
      tile(5, "OPA", "BERT"),    tile(6, "OPB", "ANNA"), tile(7, "", ""),       tile(8, "OPA", "ZOE", LessonStage::ended),
  };
  serve::sortForWall(lessons);
  // Serial 4 has given a name but no section yet; the same student twice keeps the order of starting.
  EXPECT_EQ(serials(lessons), (std::vector<int>{5, 3, 8, 2, 6, 1, 4, 7}));
}

std::string binaryOf(const std::vector<serve::WallView::Message>& messages) {
  for (const auto& message : messages)
    if (message.binary) return message.bytes;
  return {};
}

std::string textOf(const std::vector<serve::WallView::Message>& messages) {
  for (const auto& message : messages)
    if (!message.binary) return message.bytes;
  return {};
}

std::map<int, ScreenPicture> applyWall(const std::string& bytes, std::map<int, ScreenPicture> shown) {
  EXPECT_TRUE(serve_test::applyWallScreens(bytes, shown));
  return shown;
}

void write(LessonSnapshot& lesson, int row, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    lesson.picture.cells[static_cast<std::size_t>((row - 1) * console::gridColumns) + i] = static_cast<unsigned char>(text[i]);
}

TEST(WallView, sendsATileOnlyWhenItChangedAndThePageEndsUpWithEveryScreen) {
  std::vector<LessonSnapshot> lessons = {tile(1, "OPA", "ANNA"), tile(2, "OPB", "BERT")};
  for (auto& lesson : lessons) lesson.picture.cells.fill(' ');
  lessons[0].seat = "PC01";
  lessons[1].address = "10.0.0.2";
  lessons[1].lastLoginName = "CARL";
  lessons[1].lastClassSection = "OPC";
  lessons[1].pace = 4;
  write(lessons[0], 10, "CAPS LOCK ON");
  serve::WallView view;
  std::map<int, ScreenPicture> page;

  auto first = view.catchUp(lessons);
  EXPECT_EQ(textOf(first),
            R"({"tiles":[{"serial":1,"id":"id1","loginName":"ANNA","classSection":"OPA","itemNumber":0,"score":0,)"
            R"("stage":"firstPass","callsTeacher":false,"lastLoginName":"","lastClassSection":"","seat":"PC01","address":"",)"
            R"("takenOver":false,"pace":1,"itemSet":"","resuming":false},{"serial":2,"id":"id2","loginName":"BERT","classSection":"OPB","itemNumber":0,"score":0,)"
            R"("stage":"firstPass","callsTeacher":false,"lastLoginName":"CARL","lastClassSection":"OPC","seat":"",)"
            R"("address":"10.0.0.2","takenOver":false,"pace":4,"itemSet":"","resuming":false}],"order":[1,2]})");
  page = applyWall(binaryOf(first), page);
  EXPECT_EQ(page[1], lessons[0].picture);
  EXPECT_EQ(page[2], lessons[1].picture);

  EXPECT_TRUE(view.catchUp(lessons).empty()) << "nothing changed, nothing sent";

  write(lessons[1], 12, "THEIR");
  lessons[1].itemNumber = 3;
  lessons[1].stage = LessonStage::stopScreen;
  lessons[1].takenOver = true;
  const auto second = view.catchUp(lessons);
  EXPECT_EQ(textOf(second), R"({"tiles":[{"serial":2,"id":"id2","loginName":"BERT","classSection":"OPB",)"
                            R"("itemNumber":3,"score":0,"stage":"stopScreen","callsTeacher":true,"lastLoginName":"CARL",)"
                            R"("lastClassSection":"OPC","seat":"","address":"10.0.0.2","takenOver":true,"pace":4,"itemSet":"","resuming":false}]})");
  const std::string changes = binaryOf(second);
  EXPECT_LT(changes.size(), 20u) << "only the changed cells of the one tile";
  page = applyWall(changes, page);
  EXPECT_EQ(page[2], lessons[1].picture);

  const auto third = view.catchUp({lessons[1], tile(3, "", "")});
  EXPECT_EQ(textOf(third).substr(0, 22), R"({"tiles":[{"serial":3,)");
  EXPECT_NE(textOf(third).find(R"(,"gone":[1],"order":[2,3]})"), std::string::npos) << textOf(third);

  write(lessons[1], 13, "X");
  EXPECT_EQ(applyWall(binaryOf(view.catchUpOne(lessons[1])), page)[2], lessons[1].picture);
  EXPECT_TRUE(view.catchUpOne(tile(9, "", "")).empty()) << "a lesson the wall has not listed yet";
}

// A lesson resumed after a restart shows nothing while it replays its journal:
// its tile says it resumes rather than show a blank miniature, then gets its
// first screen whole.
TEST(WallView, sendsNoScreenOfALessonThatResumesUntilItHasShownOne) {
  LessonSnapshot lesson = tile(1, "", "");
  lesson.resuming = true;
  serve::WallView view;
  const auto resuming = view.catchUp({lesson});
  EXPECT_NE(textOf(resuming).find(R"("resuming":true})"), std::string::npos) << textOf(resuming);
  EXPECT_EQ(binaryOf(resuming), "") << "no miniature";
  lesson.resuming = false;
  lesson.picture.cells.fill(' ');
  write(lesson, 10, "CAPS LOCK ON");
  const auto shown = view.catchUp({lesson});
  EXPECT_NE(textOf(shown).find(R"("resuming":false})"), std::string::npos) << textOf(shown);
  EXPECT_EQ(applyWall(binaryOf(shown), {})[1], lesson.picture);
}

TEST(LessonsJson, holdsEachLessonWithItsRowsAsText) {
  LessonSnapshot lesson = tile(4, "OPC", "K\xc3\xa9V\"");
  lesson.picture.cells.fill(' ');
  write(lesson, 1, "\x82t\xe9");
  const std::string json = serve::lessonsJson({lesson});
  EXPECT_TRUE(json.starts_with("[{\"id\":\"id4\",\"loginName\":\"K\xc3\xa9V\\\"\",\"classSection\":\"OPC\"")) << json;
  EXPECT_NE(json.find("\"rows\":[\"\xc3\xa9t\xce\x98" + std::string(37, ' ') + "\",\"" + std::string(40, ' ') + "\""),
            std::string::npos)
      << json;
  EXPECT_EQ(serve::lessonsJson({}), "[]");
}

TEST(JsonStringArray, readsKeyListsAndRefusesEverythingElse) {
  using Strings = std::vector<std::string>;
  const struct {
    std::string json;
    std::optional<Strings> strings;
  } cases[] = {
      {R"(["Enter"])", Strings{"Enter"}},
      {" [ \"1\" ,\n\"Enter\" ] ", Strings{"1", "Enter"}},
      {"[]", Strings{}},
      {R"(["\u00e9", "\"", "\\", "\ud83d\ude00", "caf\u00C9"])", Strings{"\xc3\xa9", "\"", "\\", "\xf0\x9f\x98\x80", "caf\xc3\x89"}},
      {"[\"\xc3\xa9\"]", Strings{"\xc3\xa9"}},
      {R"(["F10",])", std::nullopt},
      {R"(["F10"] [])", std::nullopt},
      {R"([1])", std::nullopt},
      {R"({"key":"F10"})", std::nullopt},
      {R"("F10")", std::nullopt},
      {R"([["F10"]])", std::nullopt},
      {std::string(100000, '[') , std::nullopt},
      {R"(["\ud83d"])", std::nullopt},
      {R"(["\ude00"])", std::nullopt},
      {R"(["\x"])", std::nullopt},
      {R"(["\u12"])", std::nullopt},
      {"[\"a\nb\"]", std::nullopt},
      {"[\"\xff\"]", std::nullopt},
      {"[\"open", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(serve::jsonStringArray(c.json), c.strings) << c.json.substr(0, 40);
}

// A wrong token, checked by the brake: its wait, -1 when it is closed unanswered, -2 when it was not compared.
long long wrongToken(serve::WrongTokenBrake& brake, const std::string& address, serve::WrongTokenBrake::Clock::time_point at) {
  bool compared = false;
  const auto verdict = brake.check(address, at, [&] { return !(compared = true); });
  if (!compared) return verdict.kind == serve::WrongTokenBrake::Verdict::Kind::drop ? -1 : -2;
  EXPECT_EQ(verdict.kind, serve::WrongTokenBrake::Verdict::Kind::wrong);
  return verdict.wait.count();
}

TEST(WrongTokenBrake, slowsAnAddressThatKeepsGuessingAndNoOtherOne) {
  using namespace std::chrono_literals;
  serve::WrongTokenBrake brake({.freeTries = 3, .firstWait = 100ms, .longestWait = 1000ms, .forgetAfter = 60s,
                                .waitingPerAddress = 2, .addresses = 3});
  const auto start = serve::WrongTokenBrake::Clock::now();
  std::vector<long long> waits;
  for (int i = 0; i < 9; ++i) {
    waits.push_back(wrongToken(brake, "10.0.0.9", start + std::chrono::seconds(i)));
    if (waits.back() > 0) brake.answered("10.0.0.9");
  }
  EXPECT_EQ(waits, (std::vector<long long>{0, 0, 0, 100, 200, 400, 800, 1000, 1000}));
  EXPECT_EQ(wrongToken(brake, "10.0.0.7", start + 10s), 0) << "another address is not slowed";

  // Waiting at once is capped: the next connection is closed.
  EXPECT_EQ(wrongToken(brake, "10.0.0.9", start + 11s), 1000);
  EXPECT_EQ(wrongToken(brake, "10.0.0.9", start + 11s), -2) << "braked: not compared";
  EXPECT_EQ(wrongToken(brake, "10.0.0.9", start + 11s), -1);
  brake.answered("10.0.0.9");
  EXPECT_EQ(wrongToken(brake, "10.0.0.9", start + 12s), 1000) << "its wait over, one token is compared";

  // A quiet minute forgets the address; new addresses beyond the limit push out the quietest, never the waiting.
  brake.answered("10.0.0.9");
  brake.answered("10.0.0.9");
  EXPECT_EQ(wrongToken(brake, "10.0.0.9", start + 80s), 0);
  for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"}) {
    for (int i = 0; i < 3; ++i) wrongToken(brake, address, start + 100s);
  }
  EXPECT_EQ(wrongToken(brake, "10.0.0.1", start + 101s), 0) << "pushed out, so it starts afresh";
}

TEST(WrongTokenBrake, comparesOneTokenPerWaitOfABrakedAddressTheRightOneToo) {
  using namespace std::chrono_literals;
  using Kind = serve::WrongTokenBrake::Verdict::Kind;
  serve::WrongTokenBrake brake({.freeTries = 1, .firstWait = 500ms, .longestWait = 500ms, .waitingPerAddress = 100});
  const auto start = serve::WrongTokenBrake::Clock::now();
  EXPECT_EQ(wrongToken(brake, "10.0.0.9", start), 0);
  EXPECT_EQ(wrongToken(brake, "10.0.0.9", start), 500);
  // However many connections it opens meanwhile, none of their tokens is compared, the right one neither.
  int compared = 0;
  for (int i = 0; i < 50; ++i) {
    const auto verdict = brake.check("10.0.0.9", start + 10ms * i, [&] { return ++compared > 0; });
    EXPECT_EQ(verdict.kind, Kind::later);
    EXPECT_EQ(verdict.wait, 500ms - 10ms * i);
  }
  EXPECT_EQ(compared, 0);
  const auto right = [&](std::chrono::milliseconds at) { return brake.check("10.0.0.9", start + at, [] { return true; }); };
  EXPECT_EQ(right(500ms).kind, Kind::right) << "the wait is over";
  EXPECT_EQ(right(600ms).kind, Kind::later) << "and the next token waits for the next one";
  EXPECT_EQ(right(1000ms).kind, Kind::right);
  EXPECT_EQ(brake.check("10.0.0.8", start, [] { return true; }).kind, Kind::right) << "another address is not braked";
}

TEST(WrongTokenBrake, comparesAPasswordCheckedElsewhereAsATokenAndNothingElseOfItsAddressMeanwhile) {
  using namespace std::chrono_literals;
  using Kind = serve::WrongTokenBrake::Verdict::Kind;
  serve::WrongTokenBrake brake({.freeTries = 1, .firstWait = 500ms, .longestWait = 500ms, .waitingPerAddress = 100});
  const auto start = serve::WrongTokenBrake::Clock::now();
  ASSERT_EQ(brake.begin("10.0.0.9", start).kind, Kind::right) << "its turn";
  // While its password is checked, no token and no password of the address is compared.
  int compared = 0;
  EXPECT_EQ(brake.check("10.0.0.9", start, [&] { return ++compared > 0; }).kind, Kind::later);
  EXPECT_EQ(brake.begin("10.0.0.9", start).kind, Kind::later);
  EXPECT_EQ(compared, 0);
  EXPECT_EQ(brake.check("10.0.0.8", start, [] { return true; }).kind, Kind::right) << "another address is not braked";
  EXPECT_EQ(brake.finish("10.0.0.9", start, false).kind, Kind::wrong) << "a free try";
  EXPECT_EQ(wrongToken(brake, "10.0.0.9", start + 1ms), 500) << "a wrong password counts as a wrong token";
  EXPECT_EQ(brake.begin("10.0.0.9", start + 2ms).kind, Kind::later) << "braked: no password compared";
  ASSERT_EQ(brake.begin("10.0.0.9", start + 501ms).kind, Kind::right);
  const auto wrong = brake.finish("10.0.0.9", start + 502ms, false);
  EXPECT_EQ(wrong.kind, Kind::wrong);
  EXPECT_EQ(wrong.wait, 500ms);
  // A password that was not compared after all leaves the next guess its turn.
  ASSERT_EQ(brake.begin("10.0.0.7", start).kind, Kind::right);
  brake.notCompared("10.0.0.7");
  EXPECT_EQ(brake.check("10.0.0.7", start, [] { return true; }).kind, Kind::right);
}

// Waits, a bounded while, for the keeper to make a report that passes `check`.
std::shared_ptr<const serve::ReportCopy> reportWhen(const serve::ClassReportKeeper& keeper,
                                                    const std::function<bool(const serve::ReportCopy&)>& check) {
  for (int tries = 0; tries < 500; ++tries) {
    const auto report = keeper.current();
    if (report && check(*report)) return report;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return keeper.current();
}

TEST(ClassReportKeeper, makesTheReportAgainAsSoonAsAResultFileComesInAndOnlyThen) {
  using namespace std::chrono_literals;
  const report_test::TempFolder drive;
  const auto scores = drive.path() / "user_prg" / "Scores";
  std::filesystem::create_directories(scores);
  // A result file outside the scores folder is no part of the class's report.
  report_test::writeResultFile(drive.path(), report_test::lessonState(report_test::earlyStop));
  // It never looks by itself during the test: the kernel's news alone brings each report.
  serve::ClassReportKeeper keeper(drive.path(), 1h);

  auto report = reportWhen(keeper, [](const serve::ReportCopy& r) { return r.version >= 1; });
  ASSERT_TRUE(report);
  EXPECT_EQ(report->resultFiles, 0);
  // A download is named with the day the report was made, and its section when it has only one.
  const auto madeOn = [](const serve::ReportCopy& r) { return r.madeAt.substr(0, 10); };
  EXPECT_EQ(report->downloadName("students.csv"), "velmora-" + madeOn(*report) + "-students.csv");
  const auto file = report_test::writeResultFile(scores, report_test::lessonState(report_test::finishedLesson));
  report = reportWhen(keeper, [](const serve::ReportCopy& r) { return r.resultFiles == 1; });
  EXPECT_EQ(report->resultFiles, 1);
  EXPECT_NE(report->html.find("KAVLOM"), std::string::npos);
  EXPECT_EQ(report->html.find("JO ANN"), std::string::npos);
  // The same tables as the report program's, by their file names.
  ASSERT_EQ(report->csv.size(), 5u);
  EXPECT_EQ(report->csv[0].first, "students.csv");
  EXPECT_EQ(report->csv[1].first, "gradebook.csv");
  EXPECT_TRUE(report->csvFile("gradebook.csv")->starts_with("\xef\xbb\xbfUsername,Section,Score,"));
  EXPECT_EQ(report->downloadName("gradebook.csv"), "velmora-OPC-" + madeOn(*report) + "-gradebook.csv");
  EXPECT_TRUE(report->csvFile("students.csv")->starts_with("\xef\xbb\xbf"));
  EXPECT_NE(report->csvFile("lessons.csv")->find("KAVLOM"), std::string::npos);
  EXPECT_EQ(report->csvFile("../students.csv"), nullptr);

  std::this_thread::sleep_for(200ms);
  const int quiet = keeper.current()->version;
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(keeper.current()->version, quiet) << "nothing new is made while nothing changes";

  // A file written over in place, as another program might, counts as well.
  report_test::writeBytes(file, report_test::resultFileBytes(report_test::lessonState(report_test::fourCharacterName)));
  report = reportWhen(keeper, [](const serve::ReportCopy& r) { return r.html.find("ABCD") != std::string::npos; });
  EXPECT_NE(report->html.find("ABCD"), std::string::npos);
  EXPECT_GT(report->version, quiet);
  EXPECT_EQ(report->downloadName("items.csv"), "velmora-OPA-" + madeOn(*report) + "-items.csv");

  // A section that a file made up gives only its letters and digits to a file name.
  frame::LessonState odd = report_test::lessonState(report_test::fourCharacterName);
  odd.players[1].classSection = "../O\"P;A";
  report_test::writeBytes(file, report_test::resultFileBytes(odd));
  report = reportWhen(keeper, [](const serve::ReportCopy& r) { return r.html.find("../O") != std::string::npos; });
  EXPECT_EQ(report->downloadName("items.csv"), "velmora-OPA-" + madeOn(*report) + "-items.csv");
  // Two sections: the tables are the classroom's, named by the day alone.
  report_test::writeResultFile(scores, report_test::lessonState(report_test::earlyStop));
  report = reportWhen(keeper, [](const serve::ReportCopy& r) { return r.html.find("JO ANN") != std::string::npos; });
  EXPECT_EQ(report->downloadName("items.csv"), "velmora-" + madeOn(*report) + "-items.csv");
}

// A drive whose folder is not there yet has nothing to be told of: the keeper's own look finds it.
TEST(ClassReportKeeper, reportsADriveWithoutItsFolderYetAndGoesOnWhenItAppears) {
  using namespace std::chrono_literals;
  const report_test::TempFolder root;
  const auto drive = root.path() / "drive";
  serve::ClassReportKeeper keeper(drive, 20ms);
  ASSERT_TRUE(reportWhen(keeper, [](const serve::ReportCopy& r) { return r.version >= 1; }));
  EXPECT_EQ(keeper.current()->resultFiles, 0);
  std::filesystem::create_directories(drive / "USER_PRG" / "SCORES");
  report_test::writeResultFile(drive / "USER_PRG" / "SCORES", report_test::lessonState(report_test::finishedLesson));
  EXPECT_EQ(reportWhen(keeper, [](const serve::ReportCopy& r) { return r.resultFiles == 1; })->resultFiles, 1);
}

// The teacher's page lets in the report's style by its hash alone: the hash is
// that of the one style element of a class's report, which has no other style.
TEST(ReportStyleHash, isTheHashOfThePagesOwnStyle) {
  const std::string hash = serve::reportStyleHash();
  EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("='")) << hash;
  EXPECT_EQ(hash.size(), 53u) << "a SHA-256 in base64 is 44 characters";

  const std::string page = report::htmlReport(report_test::reportOf(report_test::classFiles()), {});
  const std::regex styleElement("<style>([^<]*)</style>");
  const auto styles = std::distance(std::sregex_iterator(page.begin(), page.end(), styleElement), std::sregex_iterator());
  EXPECT_EQ(styles, 1);
  EXPECT_EQ(page.find("style="), std::string::npos) << "a style attribute needs a hash of its own";
  std::smatch style;
  ASSERT_TRUE(std::regex_search(page, style, styleElement));
  const std::string css = style[1];
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(css.data()), css.size(), digest);
  unsigned char base64[45];
  EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  EXPECT_EQ(hash, "'sha256-" + std::string(reinterpret_cast<const char*>(base64)) + "'");
}

}  // namespace
