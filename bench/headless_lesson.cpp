#include "headless_lesson.h"

#include <ctime>
#include <filesystem>
#include <string>

#include "console/console.h"
#include "console/headless/headless_backend.h"
#include "frame/dos_drives.h"
#include "frame/lesson.h"
#include "frame/screen_chain.h"

namespace bench {

namespace {

using console::Keystroke;

class Student {
 public:
  Student(console::HeadlessBackend& backend, frame::Lesson& lesson) : backend_(backend), lesson_(lesson) {}

  void react(bool waitingForKey) {
    const console::TextGrid& grid = lesson_.console.grid();
    if (grid.rowText(20).rfind("Q=UP", 0) == 0) return answer(grid.rowText(1));
    if (!waitingForKey) return;
    for (const auto& [text, keys] : prompts) {
      if (shows(grid, text)) return type(keys);
    }
  }

  int itemsPlayed() const { return itemsPlayed_; }
  bool reachedTheMenu() const { return reachedTheMenu_; }

 private:
  struct Prompt {
    const char* text;
    const char* keys;
  };
  static constexpr Prompt prompts[] = {
      {"CAPS LOCK ON", "x"},         {"PRESS S TO START", "S"},      {"LOGIN NAME", "BENCH\r"},
      {"CLASS SECTION", "OPC\r"},    {"PRESS C TO CONTINUE", "C"},   {"CHOOSE A SPEED", "3"},
      {"PRESS ANY KEY TO START", "xAAAAAAAAAAA"}, {"RETURN TO GO AGAIN", "\r"}, {"PRESS ENTER/RETURN", "\r"},
      {"PRESS <ENTER> PLEASE", "\r"}, {"YOUR CHOICE", "1\r"},
  };

  static bool shows(const console::TextGrid& grid, const char* text) {
    for (int row = 1; row <= console::gridRows; ++row) {
      if (grid.rowText(row).find(text) != std::string::npos) return true;
    }
    return false;
  }

  void answer(const std::string& header) {
    if (header == answeredHeader_) return;
    answeredHeader_ = header;
    const int item = std::stoi(header.substr(header.rfind('#') + 1));
    const bool firstPass = header.find("   #") == std::string::npos;
    const bool rightLane = !(firstPass && item % 4 == 0);
    const bool top = (lesson_.state.questionBank[item].correctChoice == 1) == rightLane;
    type(top ? "Q\r" : "S\r");
    ++itemsPlayed_;
  }

  void type(const char* keys) {
    if (std::string(keys) == "1\r") reachedTheMenu_ = true;
    for (const char* key = keys; *key; ++key)
      backend_.type(Keystroke::of(static_cast<unsigned char>(*key)));
  }

  console::HeadlessBackend& backend_;
  frame::Lesson& lesson_;
  std::string answeredHeader_;
  int itemsPlayed_ = 0;
  bool reachedTheMenu_ = false;
};

}  // namespace

HeadlessLessonFigures playHeadlessLesson() {
  const auto drive = std::filesystem::temp_directory_path() / "velmora-bench-headless";
  std::filesystem::create_directories(drive / "USER_PRG" / "SCORES");
  console::HeadlessBackend backend;
  console::Console screen(backend.backend());
  frame::DosDrives drives;
  drives.map('M', drive);
  frame::Lesson lesson{{}, screen, drives};
  Student student(backend, lesson);
  backend.onWait([&](bool waitingForKey) { student.react(waitingForKey); });

  const std::clock_t start = std::clock();
  HeadlessLessonFigures figures;
  try {
    frame::runLesson(lesson);
  } catch (const console::HeadlessIdle&) {
  }
  figures.cpuSeconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  figures.itemsPlayed = student.itemsPlayed();
  figures.reachedTheMenu = student.reachedTheMenu();
  std::filesystem::remove_all(drive);
  return figures;
}

}  // namespace bench
