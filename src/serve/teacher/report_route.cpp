#include "serve/teacher/report_route.h"

#include "serve/teacher/teacher_answer.h"

namespace serve {

namespace http = boost::beast::http;

namespace {

constexpr std::string_view reportPath = "/teacher/report";

}  // namespace

ReportRoute::ReportRoute(const std::optional<std::filesystem::path>& drive, std::chrono::milliseconds lookEvery)
    : reportStyle_(reportStyleHash()) {
  if (drive) reportKeeper_ = std::make_unique<ClassReportKeeper>(*drive, lookEvery);
}

std::shared_ptr<const ReportCopy> ReportRoute::report() const {
  return reportKeeper_ ? reportKeeper_->current() : nullptr;
}

std::string ReportRoute::pageSecurity(std::string_view studentPages) const {
  return std::string(studentPages) + "; style-src 'self' " + reportStyle_;
}

std::optional<Response> ReportRoute::answer(const Request& request, std::string_view path) const {
  if (path != reportPath && !(path.starts_with(reportPath) && path[reportPath.size()] == '/')) return std::nullopt;
  if (request.method() != http::verb::get) return wrongMethodReply(request, "GET");
  return reportRoute(request, path.substr(reportPath.size()));
}

// The page, or "/NAME.csv": one of the report's own tables, never a file by a name from the request.
Response ReportRoute::reportRoute(const Request& request, std::string_view rest) const {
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
  const std::string* table = rest.starts_with('/') ? made->csvFile(name) : nullptr;
  if (!table) return refusalReply(request, http::status::not_found, "no such table");
  Response csv = plainResponse(request, http::status::ok, *table);
  csv.set(http::field::content_type, "text/csv; charset=utf-8");
  csv.set(http::field::content_disposition, "attachment; filename=\"" + made->downloadName(name) + "\"");
  return csv;
}

}  // namespace serve
