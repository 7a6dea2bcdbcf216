#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/host/guarded_file.h"
#include "report/class_list.h"
#include "serve/lessons/item_shelf.h"

namespace serve {

// One made report of the scores folder: the page and its tables, as the
// report program writes them, from the same code.
struct ReportCopy {
  int version = 0;
  std::string madeAt;
  int resultFiles = 0;
  bool classList = false;  // made with the teacher's class list
  std::string html;
  // The tables for a spreadsheet, by file name ("students.csv").
  std::vector<std::pair<std::string, std::string>> csv;
  // What a downloaded table is called before its file name: the section, when
  // the report has one only, and the day it was made ("velmora-OPC-2026-12-24-").
  std::string downloadPrefix;

  const std::string* csvFile(std::string_view name) const;
  std::string downloadName(std::string_view name) const { return downloadPrefix + std::string(name); }
};

// Keeps the class report of a drive's scores folder current on a thread of its
// own: the kernel tells it of every file that comes, goes or is written there
// (by this server or any other program on this machine), and it also looks at
// the folders' times every little while, for a shared folder that another
// machine writes into.
class ClassReportKeeper {
 public:
  // The lessons of the classroom's sets (`shelf`, which may be null) are named by their sentences.
  ClassReportKeeper(std::filesystem::path drive, std::chrono::milliseconds lookEvery = std::chrono::seconds(1),
                    const ItemShelf* shelf = nullptr);
  ~ClassReportKeeper();
  ClassReportKeeper(const ClassReportKeeper&) = delete;
  ClassReportKeeper& operator=(const ClassReportKeeper&) = delete;

  // The newest report; nullptr until the first one is made.
  std::shared_ptr<const ReportCopy> current() const;
  // Looks at once instead of at the next turn.
  void lookNow();
  // The teacher's class list, which the reports are made with from now on; none: without one.
  void useClassList(std::optional<report::ClassList> list);

 private:
  using Signature = std::vector<std::pair<std::filesystem::path, std::filesystem::file_time_type>>;
  void run();
  Signature signature() const;
  // Until the kernel tells of a change, lookNow() or stop, at most lookEvery_; true when told of a change.
  bool waitForNews();
  void watch(const Signature& folders) const;

  const std::filesystem::path drive_;
  const std::chrono::milliseconds lookEvery_;
  const ItemShelf* const shelf_;
  // The kernel's news of the folders, and the wake-up of lookNow() and the destructor.
  const console::FileDescriptor changes_;
  const console::FileDescriptor wake_;
  mutable std::mutex mutex_;
  std::shared_ptr<const ReportCopy> current_;
  std::shared_ptr<const report::ClassList> classList_;
  bool classListChanged_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// The page's style, as the report writes it inline, for a page that shows the report.
std::string reportStyleHash();

}  // namespace serve
