#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "serve/http/http_reply.h"
#include "serve/teacher/class_report_keeper.h"

namespace serve {

// The class report of drive M:'s result files, kept current, as the teacher's
// page and the wall are given it: /teacher/report and its tables; and the
// teacher's class list for its gradebook, /teacher/report/class-list (POST its
// CSV, DELETE it), kept in the state folder from run to run.
class ReportRoute {
 public:
  // No drive: no report. No state folder: no class list. The classroom's sets (`shelf`) name their items.
  ReportRoute(const std::optional<std::filesystem::path>& drive, std::chrono::milliseconds lookEvery,
              const std::optional<std::filesystem::path>& stateFolder, const ItemShelf* shelf = nullptr);

  // The answer to /teacher/report and /teacher/report/NAME.csv; nullopt for any other path.
  std::optional<Response> answer(const Request& request, std::string_view path) const;
  // The newest class report; nullptr until one is made.
  std::shared_ptr<const ReportCopy> report() const;
  // The page security of the teacher's page, which shows the report's page in a frame.
  std::string pageSecurity(std::string_view studentPages) const;

 private:
  Response reportRoute(const Request& request, std::string_view rest) const;
  Response classListRoute(const Request& request) const;

  const std::string reportStyle_;
  const std::optional<std::filesystem::path> classListFile_;
  std::unique_ptr<ClassReportKeeper> reportKeeper_;
};

}  // namespace serve
