/*
 * Serves the class report with its tables and takes the class list that feeds it. The constructor
 * makes the keeper when there is a drive and hands it the list left by an earlier run. After that
 * answer() sorts requests by path: the class list is parsed, written to disk and passed to the
 * keeper, while the report's page and tables are read from the keeper's current copy. The keeper
 * may be null and the list's file unset, so the routes test for them first.
 */
#include "serve/teacher/report_route.h"

#include <cerrno>
#include <cstring>

#include "console/host/file_calls.h"
#include "report/class_list.h"
#include "serve/http/json_text.h"
#include "serve/teacher/teacher_answer.h"

namespace serve {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view reportPath = "/teacher/report";
constexpr std::string_view classListPath = "/teacher/report/class-list";
constexpr std::string_view classListFileName = "class-list.csv";

// What the class list gave: its rows and the rows left out.
std::string classListJson(const report::ClassList& list) {
  std::string json = "{\"rows\":" + std::to_string(list.rows.size()) + ",\"problems\":[";
  for (std::size_t p = 0; p < list.problems.size(); ++p) json += (p > 0 ? "," : "") + jsonString(list.problems[p]);
  return json + "]}";
}

// The list kept by an earlier run in the state folder (the account's alone); none when there is none
// or another account could have changed it.
std::optional<report::ClassList> keptClassList(const std::filesystem::path& file) {
  // Any standing but `read` counts as no list, so the constructor goes on without one.
  const console::GuardedRead kept = console::readGuarded(file, {report::classListMostBytes, true});
  if (kept.standing != console::GuardedRead::Standing::read) return std::nullopt;
  return report::parseClassList(kept.bytes);
}

}  // namespace

// Without a drive the keeper stays null, and the class list is refused as well, since no report
// would use it.
ReportRoute::ReportRoute(const std::optional<std::filesystem::path>& drive, std::chrono::milliseconds lookEvery,
                         const std::optional<std::filesystem::path>& stateFolder, const ItemShelf* shelf)
    : reportStyle_(reportStyleHash()),
      classListFile_(stateFolder ? std::optional(*stateFolder / classListFileName) : std::nullopt) {
  if (!drive) return;
  reportKeeper_ = std::make_unique<ClassReportKeeper>(*drive, lookEvery, shelf);
  if (classListFile_)
    if (auto kept = keptClassList(*classListFile_)) reportKeeper_->useClassList(std::move(kept));
}

// The caller shares ownership, so the copy it holds stays whole when a newer report takes its
// place. Null also when there is no drive.
std::shared_ptr<const ReportCopy> ReportRoute::report() const {
  return reportKeeper_ ? reportKeeper_->current() : nullptr;
}

// `studentPages` must not hold a style-src of its own: a browser takes the first of two equal
// directives and ignores the later one.
std::string ReportRoute::pageSecurity(std::string_view studentPages) const {
  return std::string(studentPages) + "; style-src 'self' " + reportStyle_;
}

std::optional<Response> ReportRoute::answer(const Request& request, std::string_view path) const {
  // The slash test leaves longer names alone: "/teacher/reports" has 's' at index 15, so it gives
  // nullopt. The index is in range because the path starts with reportPath and is not equal to it.
  if (path != reportPath && !(path.starts_with(reportPath) && path[reportPath.size()] == '/')) return std::nullopt;
  // Asked before the tables, or "class-list" would be looked up as the name of one.
  if (path == classListPath) return classListRoute(request);
  if (request.method() != http::verb::get) return wrongMethodReply(request, "GET");
  return reportRoute(request, path.substr(reportPath.size()));
}

// The class list as the teacher's page sends it: kept whole before the report uses it.
Response ReportRoute::classListRoute(const Request& request) const {
  const bool removing = request.method() == http::verb::delete_;
  if (request.method() != http::verb::post && !removing) return wrongMethodReply(request, "POST, DELETE");
  if (!reportKeeper_ || !classListFile_)
    return refusalReply(request, http::status::service_unavailable, "this classroom keeps no class list");
  if (removing) {
    // A file that is already gone counts as removed, so a repeated DELETE succeeds too.
    if (const int error = console::removeFile(*classListFile_); error != 0 && error != ENOENT)
      return refusalReply(request, http::status::internal_server_error,
                          std::string("the class list cannot be removed: ") + std::strerror(error));
    reportKeeper_->useClassList(std::nullopt);
    return jsonReply(request, http::status::ok, R"({"rows":0,"problems":[]})");
  }
  // Parsed before anything is written: a list without a usable row leaves both the kept file and
  // the report as they were.
  report::ClassList list = report::parseClassList(request.body());
  if (list.rows.empty())
    return refusalReply(request, http::status::bad_request,
                        list.problems.empty() ? std::string("the class list has no rows")
                                              : "the class list has no row to use: " + list.problems.front());
  // The body is kept as it came, not the parsed rows, so the next start parses the same bytes. If
  // writing fails, the keeper goes on with its former list.
  const std::string failure = console::writeWholeFile(*classListFile_, [&](std::ostream& out) { out << request.body(); });
  if (!failure.empty())
    return refusalReply(request, http::status::internal_server_error, "the class list cannot be kept: " + failure);
  // Made before the list is moved into the keeper.
  std::string json = classListJson(list);
  reportKeeper_->useClassList(std::move(list));
  return jsonReply(request, http::status::ok, std::move(json));
}

// The page, or "/NAME.csv": one of the report's own tables, never a file by a name from the request.
Response ReportRoute::reportRoute(const Request& request, std::string_view rest) const {
  // One copy is held for the whole answer, so a table and its download name come from the same
  // report.
  const auto made = report();
  if (!made) {
    Response later = refusalReply(request, http::status::service_unavailable, "the report is being made");
    later.set(http::field::retry_after, "1");
    return later;
  }
  if (rest.empty()) {
    Response page = plainResponse(request, http::status::ok, made->html);
    page.set(http::field::content_type, "text/html; charset=utf-8");
    page.set("Content-Security-Policy", "default-src 'none'; style-src " + reportStyle_);
    return page;
  }
  const std::string_view name = rest.substr(1);
  // "/teacher/report/a.csv" arrives as "/a.csv" and is looked up as "a.csv". A name the report
  // does not have gives null and a 404.
  const std::string* table = rest.starts_with('/') ? made->csvFile(name) : nullptr;
  if (!table) return refusalReply(request, http::status::not_found, "no such table");
  Response csv = plainResponse(request, http::status::ok, *table);
  csv.set(http::field::content_type, "text/csv; charset=utf-8");
  csv.set(http::field::content_disposition, "attachment; filename=\"" + made->downloadName(name) + "\"");
  return csv;
}

}  // namespace serve
