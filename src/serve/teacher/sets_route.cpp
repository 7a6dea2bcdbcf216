/*
 * Lets the teacher list, choose, add and preview the classroom's sets of items. SetsRoute::answer
 * sorts requests by path and method, works on the shared ItemShelf and answers in JSON. A preview
 * runs the question screen itself on a headless console, stops it at its first wait and sends the
 * cells it has drawn. In these functions a null set stands for the built-in table, and its name in
 * JSON is the empty string.
 */
#include "serve/teacher/sets_route.h"

#include <charconv>

#include "console/console.h"
#include "console/cp437.h"
#include "console/headless/headless_backend.h"
#include "exercise/question_screen.h"
#include "frame/lesson.h"
#include "serve/http/json_text.h"
#include "serve/teacher/teacher_answer.h"

namespace serve {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view choicePath = "/teacher/sets/choice";
constexpr std::string_view previewPath = "/teacher/sets/preview";
constexpr std::string_view builtInTitle = "the built-in items";

// A parameter of the request's query; the names here take no escapes.
std::optional<std::string_view> queryValue(std::string_view target, std::string_view name) {
  // The value returned is a view into `target` and must not outlive it. For
  // "/teacher/sets/preview?name=a&item=3" the name "item" gives "3". The first pair of a name
  // wins, and a name without '=' counts as missing.
  const std::size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (pair.substr(0, pair.find('=')) == name && pair.find('=') != std::string_view::npos)
      return pair.substr(pair.find('=') + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// Items are numbered from 1. The built-in table has no stored length, so it is counted up to its
// end marker: with the marker at bank[4] the loop stops at a count of 3.
int itemCountOf(const frame::ItemSet* set) {
  if (set) return static_cast<int>(set->items.size());
  frame::QuestionBank bank;
  frame::loadQuestionBank(bank);
  int count = 0;
  while (bank[count + 1].sentence != frame::endMarker) ++count;
  return count;
}

std::string setJson(const frame::ItemSet* set) {
  return "{\"name\":" + jsonString(set ? set->name : "") + ",\"title\":" +
         jsonString(set ? set->title : std::string(builtInTitle)) + ",\"items\":" + std::to_string(itemCountOf(set)) +
         ",\"hash\":" + jsonString(set ? set->hash : "") + "}";
}

std::string shelfJson(const ItemShelf& shelf) {
  const frame::SharedItemSet choice = shelf.choice();
  // The built-in table always comes first, so each set from the shelf can be written with a comma
  // before it.
  std::string json = "{\"choice\":" + jsonString(choice ? choice->name : "") + ",\"sets\":[" + setJson(nullptr);
  for (const frame::SharedItemSet& set : shelf.sets()) json += "," + setJson(set.get());
  return json + "]}";
}

std::string faultsJson(const std::vector<std::string>& faults) {
  std::string json = "{\"faults\":[";
  for (std::size_t i = 0; i < faults.size(); ++i) json += (i ? "," : "") + jsonString(faults[i]);
  return json + "]}";
}

// The first wait of the question screen: its first step is drawn.
struct FirstStepDrawn {};

Response preview(const Request& request, const ItemShelf& shelf) {
  const std::string_view target = request.target();
  const std::string name(queryValue(target, "name").value_or(""));
  const std::string_view itemText = queryValue(target, "item").value_or("");
  int item = 0;
  // The whole text must be a number: "3x" stops at the 'x' and is refused. A missing item, or a
  // number too large for an int, leaves `item` at 0, which questionPreview turns down, so the
  // answer is 404.
  if (std::from_chars(itemText.data(), itemText.data() + itemText.size(), item).ptr != itemText.data() + itemText.size())
    return refusalReply(request, http::status::bad_request, "item=N, the number of an item");
  frame::SharedItemSet set;
  // An empty or missing name leaves `set` null, the built-in table; an unknown name is a 404 and
  // does not fall back to that table.
  if (!name.empty()) {
    for (const frame::SharedItemSet& candidate : shelf.sets())
      if (candidate->name == name) set = candidate;
    if (!set) return refusalReply(request, http::status::not_found, "no such set of items");
  }
  const auto grid = questionPreview(set.get(), item);
  if (!grid) return refusalReply(request, http::status::not_found, "no such item in the set");
  // The cells in hexadecimal, for the page to draw with the screen's glyphs; the rows as text beside them.
  static constexpr char hex[] = "0123456789abcdef";
  // Two digits a cell, row after row with nothing between: the CP437 byte 0xDB becomes "db". The
  // cast before the shift matters where char is signed, since a negative byte would give a
  // negative index into `hex`.
  std::string cells;
  std::string json = "{\"rows\":[";
  for (int row = 1; row <= console::gridRows; ++row) {
    const std::string text = grid->rowText(row);
    json += (row > 1 ? "," : "") + jsonString(console::cp437ToUtf8(text));
    for (const char c : text) (cells += hex[static_cast<unsigned char>(c) >> 4]) += hex[c & 0xF];
  }
  return jsonReply(request, http::status::ok,
                   json + "],\"cells\":\"" + cells + "\",\"background\":" + std::to_string(grid->background()) + "}");
}

}  // namespace

std::optional<console::TextGrid> questionPreview(const frame::ItemSet* set, int item) {
  // Checked first, so that the question screen is not started for an item outside the set.
  if (item < 1 || item > itemCountOf(set)) return std::nullopt;
  console::HeadlessBackend headless;
  console::Console screen(headless.backend());
  frame::DosDrives drives;
  // The console, drives and lesson belong to this one call. No lesson start has run, so the state
  // is filled in by hand below.
  frame::Lesson lesson{{}, screen, drives};
  screen.selectScreenMode();
  screen.setBackground(1);
  lesson.state.playerCount = 1;
  lesson.state.turn = 1;
  lesson.state.speedCount = frame::defaultSpeedCount;
  frame::loadQuestionBank(lesson.state.questionBank, set);
  // Must be set before playQuestion runs. The throw leaves the question from however deep its
  // first wait is, with the first step already on the grid; otherwise the question would play on
  // past it.
  headless.onWait([](bool) { throw FirstStepDrawn{}; });
  try {
    exercise::playQuestion(lesson, item, exercise::PassKind::firstPass);
  } catch (const FirstStepDrawn&) {
  }
  // Returned by value, since the console that drew it ends with this call.
  return screen.grid();
}

std::optional<Response> SetsRoute::answer(const Request& request, std::string_view path) const {
  // Comes before the shelf test, so other paths still get nullopt in a classroom without a shelf.
  // The paths are compared whole: an unknown one below /teacher/sets is nullopt too.
  if (path != setsPath && path != choicePath && path != previewPath) return std::nullopt;
  if (!shelf_) return refusalReply(request, http::status::not_found, "this classroom keeps no sets of items");
  if (path == previewPath) {
    if (request.method() != http::verb::get) return wrongMethodReply(request, "GET");
    return preview(request, *shelf_);
  }
  if (path == choicePath) {
    if (request.method() != http::verb::post) return wrongMethodReply(request, "POST");
    const auto body = jsonFlatObject(request.body());
    // Refuses a "name" that is missing or not a string, so the value can be dereferenced below. An
    // empty string passes.
    if (!body || !body->contains("name") || !body->at("name").text)
      return refusalReply(request, http::status::bad_request, "{\"name\": the set's name, \"\" for the built-in items}");
    if (!shelf_->choose(*body->at("name").text)) return refusalReply(request, http::status::not_found, "no such set of items");
    // The whole shelf goes back, so the page sees the new choice without asking again.
    return jsonReply(request, http::status::ok, shelfJson(*shelf_));
  }
  if (request.method() == http::verb::get) return jsonReply(request, http::status::ok, shelfJson(*shelf_));
  if (request.method() != http::verb::post) return wrongMethodReply(request, "GET, POST");
  // The body is the set's text as sent. When no set comes back, the faults are answered instead.
  const ItemShelf::Added added = shelf_->add(queryValue(request.target(), "name").value_or(""), request.body());
  if (!added.set) return jsonReply(request, http::status::unprocessable_entity, faultsJson(added.faults));
  return jsonReply(request, http::status::ok, setJson(added.set.get()));
}

}  // namespace serve
