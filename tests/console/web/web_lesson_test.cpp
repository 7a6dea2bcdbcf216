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
#include "page_student.h"
#include "scenario.h"

namespace {

using console::web::ScreenPicture;
using console::web::WebBackend;
using velmora_test::Keys;
using velmora_test::PlannedStudent;

// The defaulted comparison takes in the counting step, the kind of wait and the whole picture, so
// two frames match only when the same screen stood at the same moment for the same reason.
struct Frame {
  console::Steps at = 0;
  bool forKey = false;
  ScreenPicture picture;
  friend bool operator==(const Frame&, const Frame&) = default;
};

// Enter and F10 are the only names known as a whole. Any other name stands for its first
// character, so "A" gives the keystroke A, and the name must not be empty.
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

std::string scoreFile(const std::filesystem::path& drive, const char* name) {
  return velmora_test::fileBytes(drive / "USER_PRG" / "SCORES" / name);
}

Played onHeadless() {
  Played played;
  velmora_test::Scenario s;
  std::filesystem::create_directories(s.driveFolder() / "USER_PRG" / "SCORES");
  PlannedStudent student;
  // Runs at each wait of the lesson. The frame is recorded before the student's keys are pressed,
  // so it holds the screen the student reacted to; onWeb keeps the same order, or the two lists
  // could not be compared index by index.
  s.backend().onWait([&](bool forKey) {
    const ScreenPicture screen = console::web::pictureOf(s.console().grid(), s.backend().cursorShown());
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
  void wake() override { ++wakes; }
  int wakes = 0;
};

Played onWeb() {
  Played played;
  velmora_test::Scenario drive;  // for its temporary folder and its fixed date and time
  std::filesystem::create_directories(drive.driveFolder() / "USER_PRG" / "SCORES");
  // The steps from web.now() go into the frames and must equal the headless ones exactly.
  WebBackend web({.virtualSteps = true});
  auto page = std::make_shared<TestPage>();
  web.attach(page);
  // The view and the picture outlive the single wait: catchUp gets the same view each time, and a
  // wait that brings no screen message records the picture left by the one before.
  console::web::PageView view;
  ScreenPicture shown;
  PlannedStudent student;
  web.onWait([&](bool forKey) {
    std::vector<std::string> news;
    // The count that catchUp returns sets the length of the list, so the loop below goes over just
    // that many messages.
    news.resize(web.catchUp(view, news));
    for (const std::string& message : news) {
      // The first byte of a message tells its kind; kinds other than a screen are passed over
      // here.
      if (message.front() == static_cast<char>(console::web::MessageKind::screen)) {
        EXPECT_TRUE(console::web::applyScreenMessage(message, shown));
      }
    }
    played.frames.push_back({web.now(), forKey, shown});
    for (const std::string& name : student.react(shown, forKey)) {
      const auto typed = console::web::browserKey(name);
      // A failed ASSERT leaves only this callback, not onWeb: the remaining keys of this wait are
      // then not delivered, and the lesson goes on.
      ASSERT_EQ(typed.kind, console::web::BrowserKey::Kind::keystroke) << name;
      web.deliverKey(typed.key);
    }
  });
  // The web back-end fills three of the console's four places. The last goes to the scenario's
  // back-end, whose fixed date and time keep the result files comparable byte for byte.
  console::Console screen({web, web, web, drive.backend()});
  frame::DosDrives drives;
  // Drive M is the temporary folder, which is where scoreFile looks for the results afterwards.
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

std::string describe(const Frame& frame) {
  std::string text = "step " + std::to_string(frame.at) + (frame.forKey ? " (waiting for a key)" : "") +
                     ", background " + std::to_string(frame.picture.background) + ", cursor " +
                     std::to_string(frame.picture.cursorRow) + "," + std::to_string(frame.picture.cursorColumn) + "\n";
  // Rows count from 1, and the bar at the end of each makes trailing spaces visible.
  for (int row = 1; row <= console::gridRows; ++row) text += frame.picture.rowText(row) + "|\n";
  return text;
}

TEST(WebLesson, aPageSeesEveryScreenOfTheHeadlessLessonAndTheFilesAreTheSame) {
  const Played headless = onHeadless();
  const Played web = onWeb();

  // Two empty files would compare equal, so the headless ones must hold something first.
  ASSERT_FALSE(headless.kavlomFile.empty());
  ASSERT_FALSE(headless.abcdFile.empty());
  EXPECT_EQ(web.kavlomFile, headless.kavlomFile);
  EXPECT_EQ(web.abcdFile, headless.abcdFile);
  EXPECT_NE(headless.kavlomFile.find("STOPPED AT # 54 \r\n"), std::string::npos);
  EXPECT_NE(headless.abcdFile.find("STOPPED AT # 4 \r\n"), std::string::npos);
  EXPECT_EQ(web.outcome.exitStatus(), 0);

  // The loop below would pass on an empty list, so a long run is required before it.
  ASSERT_GT(headless.frames.size(), 1000u);
  const auto backgrounds = [](const Played& played) {
    std::set<int> seen;
    for (const Frame& frame : played.frames) seen.insert(frame.picture.background);
    return seen;
  };
  EXPECT_TRUE(backgrounds(headless).contains(6)) << "a hit turns the screen brown";
  // Goes only as far as the shorter list and stops at the first frame that differs, which is
  // printed from both sides. The lengths are compared afterwards, so a run that went astray shows
  // where it did so before the bare difference in count.
  for (std::size_t i = 0; i < std::min(headless.frames.size(), web.frames.size()); ++i) {
    ASSERT_EQ(web.frames[i], headless.frames[i]) << "wait " << i << "\nheadless:\n"
                                                 << describe(headless.frames[i]) << "web page:\n"
                                                 << describe(web.frames[i]);
  }
  EXPECT_EQ(web.frames.size(), headless.frames.size());
}

}  // namespace
