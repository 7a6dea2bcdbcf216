#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace serve {

// One made report of the scores folder: the page and its tables, as the
// report program writes them, from the same code.
struct ReportCopy {
  int version = 0;
  std::string madeAt;
  int resultFiles = 0;
  std::string html;
  // The tables for a spreadsheet, by file name ("students.csv").
  std::vector<std::pair<std::string, std::string>> csv;

  const std::string* csvFile(std::string_view name) const;
};

// Keeps the class report of a drive's scores folder current on a thread of its
// own: it looks at the folders every little while and makes the report again
// when a file has come, gone or been replaced there, by this server or by
// another one writing into the same folder.
class ClassReportKeeper {
 public:
  ClassReportKeeper(std::filesystem::path drive, std::chrono::milliseconds lookEvery = std::chrono::seconds(1));
  ~ClassReportKeeper();
  ClassReportKeeper(const ClassReportKeeper&) = delete;
  ClassReportKeeper& operator=(const ClassReportKeeper&) = delete;

  // The newest report; nullptr until the first one is made.
  std::shared_ptr<const ReportCopy> current() const;
  // Looks at once instead of at the next turn.
  void lookNow();

 private:
  using Signature = std::vector<std::pair<std::filesystem::path, std::filesystem::file_time_type>>;
  void run();
  Signature signature() const;

  const std::filesystem::path drive_;
  const std::chrono::milliseconds lookEvery_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::shared_ptr<const ReportCopy> current_;
  bool lookNow_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// The page's style, as the report writes it inline, for a page that shows the report.
std::string reportStyleHash();

}  // namespace serve
