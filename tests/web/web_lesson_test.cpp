// A whole scripted lesson through the web back-end, against the same lesson on
// the headless back-end: the page, which knows the screen only from the
// messages, sees the same screens at the same counting steps, and the result
// files come out byte for byte the same.
#include <gtest/gtest.h>

#include <deque>
#include <set>

#include "console/web/browser_keys.h"
#include "console/web/web_backend.h"
#include "drive_files.h"
#include "frame/question_bank.h"
#include "lesson/screen_chain.h"
#include "scenario.h"

namespace {

using console::web::ScreenPicture;
using console::web::WebBackend;
using Keys = std::vector<std::string>;

// What the student had in view at one wait. Equality covers the step and the kind of wait as well
// as the picture, so a right screen at the wrong moment still counts as a difference.
struct Frame {
  console::Steps at = 0;
  bool forKey = false;
  ScreenPicture picture;
  friend bool operator==(const Frame&, const Frame&) = default;
};

Keys named(std::string_view text) {
  Keys keys;
  for (char c : text) keys.push_back(c == '\r' ? "Enter" : std::string(1, c));
  return keys;
}

// Searches row by row, so a text that runs over from one row to the next is not found.
bool shows(const ScreenPicture& screen, std::string_view text) {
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
  // Queues both runs in advance, eight steps each, plus a closing Enter for the run whose menu
  // choice is 3. Since steps are used strictly in order, ABCD's prompts cannot match before
  // KAVLOM's are all used up.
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
    while (!steps_.empty() && shows(screen, steps_.front().text)) {
      // Each run begins with this prompt, so run_ becomes 1 and then 2. The answers depend on it,
      // both to treat an item number as new in the second run and to stop that run at item 4.
      if (steps_.front().text == "CAPS LOCK ON") ++run_;
      typed.insert(typed.end(), steps_.front().keys.begin(), steps_.front().keys.end());
      steps_.pop_front();
    }
    if (!typed.empty()) return typed;
    const std::string help = screen.rowText(20);
    if (help.starts_with("Q=UP")) return answer(screen.rowText(1), help.starts_with("Q=UP  S"));
    if (forKey && shows(screen, "PRESS ANY KEY TO START")) return named(" ");
    if (forKey && (shows(screen, "RETURN TO GO AGAIN") || shows(screen, "PRESS ENTER/RETURN"))) return named("\r");
    // Shots follow a count of waits, not the target's position, so two back-ends that wait alike
    // get the same shots at the same moments.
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
    // stoi skips blanks after the "#" and stops at the first character that is no digit. Without a
    // "#", npos + 1 wraps to 0 and the whole row is read, which throws if it does not begin with a
    // number.
    const int item = std::stoi(header.substr(header.find('#') + 1));
    if (!answered_.insert({run_, review, item}).second) return {};
    // Given as one name, since named() would split it into the keys F, 1 and 0.
    if (run_ == 2 && item == 4) return {"F10"};
    const bool top = bank_[item].correctChoice == 1;
    // A review counts as way 0, the right answer, whatever the item. In the first pass item 6 is
    // answered right, item 7 wrong and item 8 not at all, as 6, 7 and 8 leave 0, 1 and 2.
    const int way = review ? 0 : item % 3;
    if (way == 2) return {};
    return named(std::string(top == (way == 0) ? "Q" : "S") + "X");
  }

  frame::QuestionBank bank_;
  std::deque<Step> steps_;
  std::set<std::tuple<int, bool, int>> answered_;
  int run_ = 0;
  int gameWaits_ = 0;
};

// Turns the student's key names into keystrokes, as browserKey does for the web run. A longer name
// the student starts to use must be added here, or only its first character would be pressed.
console::Keystroke headlessKey(const std::string& name) {
  if (name == "Enter") return console::enterKey;
  if (name == "F10") return console::f10Key;
  return console::Keystroke::of(static_cast<unsigned char>(name.front()));
}

struct Played {
  std::vector<Frame> frames;
  std::string kavlomFile;
  std::string abcdFile;
  lesson::RunOutcome outcome;
};

// A missing file reads as an empty string rather than an error, so callers have to check for
// emptiness themselves.
std::string scoreFile(const std::filesystem::path& drive, const char* name) {
  return velmora_test::fileBytes(drive / "USER_PRG" / "SCORES" / name);
}

Played onHeadless() {
  Played played;
  velmora_test::Scenario s;
  std::filesystem::create_directories(s.driveFolder() / "USER_PRG" / "SCORES");
  PlannedStudent student;
  s.backend().onWait([&](bool forKey) {
    const ScreenPicture screen = console::web::pictureOf(s.console().grid(), s.backend().cursorShown());
    // Recorded before the student reacts, so a frame holds the screen that led to the keys, not
    // one that came after them. The web run keeps the same order, which the comparison relies on.
    played.frames.push_back({s.now(), forKey, screen});
    for (const std::string& name : student.react(screen, forKey)) s.press(headlessKey(name));
  });
  EXPECT_EQ(s.runLesson(), velmora_test::Scenario::End::endOfRun) << s.screenDump();
  EXPECT_TRUE(student.done());
  played.outcome = s.outcome();
  played.kavlomFile = scoreFile(s.driveFolder(), "CKAVLOM.GN1");
  played.abcdFile = scoreFile(s.driveFolder(), "AABCD.GN1");
  return played;
}

// The page's end of the connection: it knows the screen only from the messages.
struct TestPage : console::web::PageLink {
  // Only counts: the messages are fetched by the wait hook, and the test just checks that the page
  // was woken at all.
  void wake() override { ++wakes; }
  int wakes = 0;
};

Played onWeb() {
  Played played;
  velmora_test::Scenario drive;  // for its temporary folder and its fixed date and time
  std::filesystem::create_directories(drive.driveFolder() / "USER_PRG" / "SCORES");
  WebBackend web({.virtualSteps = true});
  auto page = std::make_shared<TestPage>();
  web.attach(page);
  console::web::PageView view;
  ScreenPicture shown;
  PlannedStudent student;
  web.onWait([&](bool forKey) {
    for (const std::string& message : web.catchUp(view)) {
      // The first byte tells the kind of message; kinds other than screen are passed over. `shown`
      // lives on from wait to wait and changes only here, so an update that is lost or wrong shows
      // up as a differing frame.
      if (message.front() == static_cast<char>(console::web::MessageKind::screen)) {
        EXPECT_TRUE(console::web::applyScreenMessage(message, shown));
      }
    }
    played.frames.push_back({web.now(), forKey, shown});
    for (const std::string& name : student.react(shown, forKey)) {
      const auto typed = console::web::browserKey(name);
      // A failed ASSERT returns from this callback only, so the lesson goes on without the rest of
      // the keys, though the test is marked failed.
      ASSERT_EQ(typed.kind, console::web::BrowserKey::Kind::keystroke) << name;
      web.deliverKey(typed.key);
    }
  });
  // The web back-end fills three of the console's four places; the last goes to the scenario's
  // headless back-end. The scenario's own lesson is never run.
  console::Console screen({web, web, web, drive.backend()});
  frame::DosDrives drives;
  drives.map('M', drive.driveFolder());
  frame::Lesson lesson{{}, screen, drives};
  played.outcome = lesson::runLesson(lesson);
  EXPECT_TRUE(web.finished());
  EXPECT_TRUE(student.done());
  EXPECT_GT(page->wakes, 0);
  played.kavlomFile = scoreFile(drive.driveFolder(), "CKAVLOM.GN1");
  played.abcdFile = scoreFile(drive.driveFolder(), "AABCD.GN1");
  return played;
}

// The bar closing each row makes trailing blanks visible in a failure message.
std::string describe(const Frame& frame) {
  std::string text = "step " + std::to_string(frame.at) + (frame.forKey ? " (waiting for a key)" : "") +
                     ", background " + std::to_string(frame.picture.background) + ", cursor " +
                     std::to_string(frame.picture.cursorRow) + "," + std::to_string(frame.picture.cursorColumn) + "\n";
  for (int row = 1; row <= console::gridRows; ++row) text += frame.picture.rowText(row) + "|\n";
  return text;
}

TEST(WebLesson, aPageSeesEveryScreenOfTheHeadlessLessonAndTheFilesAreTheSame) {
  const Played headless = onHeadless();
  const Played web = onWeb();

  // Two missing files would both read as empty and pass the equality checks below.
  ASSERT_FALSE(headless.kavlomFile.empty());
  ASSERT_FALSE(headless.abcdFile.empty());
  EXPECT_EQ(web.kavlomFile, headless.kavlomFile);
  EXPECT_EQ(web.abcdFile, headless.abcdFile);
  EXPECT_NE(headless.kavlomFile.find("STOPPED AT # 54 \r\n"), std::string::npos);
  // Agrees with the student's F10 at item 4 of the second run.
  EXPECT_NE(headless.abcdFile.find("STOPPED AT # 4 \r\n"), std::string::npos);
  EXPECT_EQ(web.outcome.exitStatus, 0);

  // Two runs that both broke off early could agree on every frame, so a minimum length is asked
  // for.
  ASSERT_GT(headless.frames.size(), 1000u);
  const auto backgrounds = [](const Played& played) {
    std::set<int> seen;
    for (const Frame& frame : played.frames) seen.insert(frame.picture.background);
    return seen;
  };
  EXPECT_TRUE(backgrounds(headless).contains(6)) << "a hit turns the screen brown";
  // Goes over the common length first, so the earliest differing wait is reported with both
  // screens. The size check afterwards catches a run that matches but goes on longer.
  for (std::size_t i = 0; i < std::min(headless.frames.size(), web.frames.size()); ++i) {
    ASSERT_EQ(web.frames[i], headless.frames[i]) << "wait " << i << "\nheadless:\n"
                                                 << describe(headless.frames[i]) << "web page:\n"
                                                 << describe(web.frames[i]);
  }
  EXPECT_EQ(web.frames.size(), headless.frames.size());
}

}  // namespace
