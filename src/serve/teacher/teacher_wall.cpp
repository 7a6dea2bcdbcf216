/*
 * Turns snapshots of lessons into the messages that keep a wall page up to date. A WallView
 * remembers by serial what it last sent of each lesson, and take compares a new snapshot with
 * that, so only differences go out. catchUp covers the whole list, with lessons gone and a changed
 * order; catchUpOne covers a single lesson already listed. The memory moves on as messages are
 * made, so they must all reach the same viewer, in order. The other functions keep nothing between
 * calls.
 */
#include "serve/teacher/teacher_wall.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "console/cp437.h"
#include "serve/http/json_text.h"

namespace serve {

namespace {

// The highest byte goes first: 300 in two bytes is 0x01, 0x2C.
void putBigEndian(std::string& out, std::uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Comes without braces, so that callers can add fields of their own: the serial for a tile, the
// rows for lessonsJson.
std::string commonFields(const LessonSnapshot& lesson) {
  return "\"id\":" + jsonString(lesson.id) + ",\"loginName\":" + jsonString(lesson.loginName) +
         ",\"classSection\":" + jsonString(lesson.classSection) + ",\"itemNumber\":" + std::to_string(lesson.itemNumber) +
         ",\"score\":" + std::to_string(lesson.score) + ",\"stage\":" + jsonString(stageName(lesson.stage)) +
         ",\"callsTeacher\":" + (lesson.callsTeacher() ? "true" : "false") +
         ",\"lastLoginName\":" + jsonString(lesson.lastLoginName) +
         ",\"lastClassSection\":" + jsonString(lesson.lastClassSection) + ",\"seat\":" + jsonString(lesson.seat) +
         ",\"address\":" + jsonString(lesson.address) + ",\"takenOver\":" + (lesson.takenOver ? "true" : "false") +
         ",\"pace\":" + std::to_string(lesson.pace) + ",\"itemSet\":" + jsonString(lesson.itemSet) +
         ",\"resuming\":" + (lesson.resuming ? "true" : "false");
}

std::string tileDetails(const LessonSnapshot& lesson) {
  return "{\"serial\":" + std::to_string(lesson.serial) + "," + commonFields(lesson) + "}";
}

std::string serialList(const std::vector<int>& serials) {
  std::string list = "[";
  for (const int serial : serials) list += (list.size() > 1 ? "," : "") + std::to_string(serial);
  return list + "]";
}

void append(std::string& list, const std::string& item) { list += (list.empty() ? "" : ",") + item; }

}  // namespace

void sortForWall(std::vector<LessonSnapshot>& lessons) {
  static const std::string none;
  // Runs not yet registered go by when they started alone.
  const auto key = [](const LessonSnapshot& lesson) {
    const bool registered = lesson.registered();
    // False sorts before true, so registered lessons come first, by class section, then login
    // name, then serial. The tuple holds references, which is why the empty text is a static and
    // not a temporary.
    return std::tuple<bool, const std::string&, const std::string&, int>(
        !registered, registered ? lesson.classSection : none, registered ? lesson.loginName : none, lesson.serial);
  };
  std::sort(lessons.begin(), lessons.end(),
            [&key](const LessonSnapshot& a, const LessonSnapshot& b) { return key(a) < key(b); });
}

std::string lessonsJson(const std::vector<LessonSnapshot>& lessons) {
  std::string json = "[";
  for (const LessonSnapshot& lesson : lessons) {
    if (json.size() > 1) json += ",";
    json += "{" + commonFields(lesson) + ",\"rows\":[";
    for (int row = 1; row <= console::gridRows; ++row)
      json += (row > 1 ? "," : "") + jsonString(console::cp437ToUtf8(lesson.picture.rowText(row)));
    json += "]}";
  }
  return json + "]";
}

std::string reportNews(const ReportCopy& report) {
  std::string tables;
  // Only the names of the tables are sent, not their bytes.
  for (const auto& [name, bytes] : report.csv) tables += (tables.empty() ? "" : ",") + jsonString(name);
  return "{\"report\":{\"version\":" + std::to_string(report.version) + ",\"madeAt\":" + jsonString(report.madeAt) +
         ",\"resultFiles\":" + std::to_string(report.resultFiles) + ",\"classList\":" +
         (report.classList ? "true" : "false") + ",\"csv\":[" + tables + "]}}";
}

std::string classPauseNews(const LessonRegistry::ClassPause& pause, std::chrono::steady_clock::time_point now) {
  std::string news = std::string("{\"classPause\":{\"paused\":") + (pause.paused ? "true" : "false");
  if (pause.paused && pause.endsAt) {
    // Rounded up, so 1.2 seconds left is told as 2, and 0 appears only once the time is over; an
    // end already past gives 0, not a negative number.
    const auto left = std::chrono::ceil<std::chrono::seconds>(std::max(*pause.endsAt - now, std::chrono::steady_clock::duration{}));
    news += ",\"secondsLeft\":" + std::to_string(left.count());
  }
  return news + "}}";
}

void WallView::take(const LessonSnapshot& lesson, std::string& tiles, std::string& screens) {
  // A serial not seen before gets an empty entry here, whose details differ from every tile's
  // text, so a new lesson's tile is always sent.
  Shown& shown = shown_[lesson.serial];
  if (std::string details = tileDetails(lesson); details != shown.details) {
    append(tiles, details);
    shown.details = std::move(details);
  }
  // No screen yet, blank or other: the tile says it resumes, and its first screen goes whole.
  if (lesson.resuming) return;
  std::string screen;
  if (!shown.pictureShown) screen = console::web::wholeScreenMessage(lesson.picture);
  else screen = console::web::changesMessage(shown.picture, lesson.picture);
  if (screen.empty()) return;
  // The next changes are worked out against this picture, so it must be the one the viewer was
  // last sent.
  shown.picture = lesson.picture;
  shown.pictureShown = true;
  // Each screen goes as a serial of four bytes, a length of two and then the message, so several
  // can follow one another. Serial 7 with 300 bytes starts 00 00 00 07 01 2C. A message must stay
  // under 65536 bytes to fit its length.
  putBigEndian(screens, static_cast<std::uint32_t>(lesson.serial), 4);
  putBigEndian(screens, static_cast<std::uint32_t>(screen.size()), 2);
  screens += screen;
}

std::vector<WallView::Message> WallView::catchUp(const std::vector<LessonSnapshot>& lessons) {
  std::string tiles;
  std::string screens;
  std::vector<int> order;
  for (const LessonSnapshot& lesson : lessons) {
    order.push_back(lesson.serial);
    take(lesson, tiles, screens);
  }
  const std::set<int> present(order.begin(), order.end());
  std::vector<int> gone;
  // The loop steps by hand because erase returns the next entry. A forgotten lesson that came back
  // would be sent whole again.
  for (auto shown = shown_.begin(); shown != shown_.end();) {
    if (present.contains(shown->first)) {
      ++shown;
      continue;
    }
    gone.push_back(shown->first);
    shown = shown_.erase(shown);
  }
  std::string news;
  if (!tiles.empty()) append(news, "\"tiles\":[" + tiles + "]");
  if (!gone.empty()) append(news, "\"gone\":" + serialList(gone));
  // A lesson added or gone changes the order too, so the full list of serials then goes along.
  if (order != order_) {
    append(news, "\"order\":" + serialList(order));
    order_ = std::move(order);
  }
  std::vector<Message> messages;
  // The tiles go ahead of the screens, so a new lesson is announced before its picture comes.
  if (!news.empty()) messages.push_back({"{" + news + "}", false});
  if (!screens.empty()) messages.push_back({static_cast<char>(wallScreensKind) + screens, true});
  return messages;
}

std::vector<WallView::Message> WallView::catchUpOne(const LessonSnapshot& lesson) {
  // A lesson the wall has not listed yet waits for the next whole catch-up.
  if (!shown_.contains(lesson.serial)) return {};
  std::string tiles;
  std::string screens;
  // Since the entry is already there, this sends only what has changed; order and removals are
  // left to catchUp, which sees the whole list.
  take(lesson, tiles, screens);
  std::vector<Message> messages;
  if (!tiles.empty()) messages.push_back({"{\"tiles\":[" + tiles + "]}", false});
  if (!screens.empty()) messages.push_back({static_cast<char>(wallScreensKind) + screens, true});
  return messages;
}

}  // namespace serve
