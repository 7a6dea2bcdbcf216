#include "serve/teacher/class_report_keeper.h"

#include <openssl/evp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <exception>

#include "frame/question_bank.h"
#include "report/csv_report.h"
#include "report/html_report.h"
#include "report/report_program.h"
#include "report/result_folders.h"

namespace serve {

namespace fs = std::filesystem;

namespace {

// A folder changed this little before the report was begun may change again
// within the same tick of its clock: the report is made once more.
constexpr auto unsettledFor = std::chrono::seconds(1);
// A result file comes as a few changes (written beside, then renamed): they are
// gathered for this long, so that one report follows them.
constexpr int gatherMs = 20;
constexpr int gatherTimes = 10;
constexpr std::uint32_t watchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Reads whatever waits on a descriptor that does not block; true when there was any.
bool drain(int fd) {
  alignas(inotify_event) char buffer[4096];
  bool any = false;
  while (::read(fd, buffer, sizeof buffer) > 0) any = true;
  return any;
}

// Only letters and digits of a section go into a file name: a result file can say anything.
std::string downloadPrefixOf(const report::ClassReport& made, std::string_view madeAt) {
  std::string prefix = "velmora-";
  if (made.sections.size() == 1) {
    std::string section;
    for (const char c : made.sections.front().classSection)
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) section += c;
    if (!section.empty()) prefix += section + '-';
  }
  constexpr std::size_t dateLength = 10;  // "YYYY-MM-DD" of "YYYY-MM-DD HH:MM"
  return prefix + std::string(madeAt.substr(0, dateLength)) + '-';
}

bool saysTheSame(const ReportCopy& a, const ReportCopy& b) {
  return a.resultFiles == b.resultFiles && a.classList == b.classList && a.html == b.html && a.csv == b.csv && a.downloadPrefix == b.downloadPrefix;
}

// The class list as the teacher's page names it in the report.
constexpr std::string_view classListName = "given on this page";

std::shared_ptr<ReportCopy> madeReport(const fs::path& drive, int version, const report::ClassList* classList,
                                       const ItemShelf* shelf) {
  frame::QuestionBank bank;
  frame::loadQuestionBank(bank);
  report::ClassReport made =
      report::readClassReport({drive}, bank, shelf ? shelf->sets() : std::vector<frame::SharedItemSet>{});
  if (classList) made.classList = report::matchClassList(made, *classList, std::string(classListName));
  auto copy = std::make_shared<ReportCopy>();
  copy->version = version;
  copy->madeAt = report::timeNowText();
  copy->resultFiles = made.summary.resultFiles;
  copy->classList = classList != nullptr;
  copy->html = report::htmlReport(made, {report::StudentOrder::byName, copy->madeAt});
  for (const report::CsvFile& csv : report::csvFiles)
    copy->csv.emplace_back(std::string(csv.fileName), report::csvTable(made, csv.table));
  copy->downloadPrefix = downloadPrefixOf(made, copy->madeAt);
  return copy;
}

fs::file_time_type changedAt(const fs::path& folder) {
  std::error_code error;
  const fs::file_time_type at = fs::last_write_time(folder, error);
  return error ? fs::file_time_type::min() : at;
}

}  // namespace

const std::string* ReportCopy::csvFile(std::string_view name) const {
  for (const auto& [fileName, bytes] : csv)
    if (fileName == name) return &bytes;
  return nullptr;
}

ClassReportKeeper::ClassReportKeeper(fs::path drive, std::chrono::milliseconds lookEvery, const ItemShelf* shelf)
    : drive_(std::move(drive)), lookEvery_(lookEvery), shelf_(shelf), changes_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
      wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), thread_([this] { run(); }) {}

ClassReportKeeper::~ClassReportKeeper() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  lookNow();
  thread_.join();
}

std::shared_ptr<const ReportCopy> ClassReportKeeper::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void ClassReportKeeper::useClassList(std::optional<report::ClassList> list) {
  {
    std::lock_guard lock(mutex_);
    classList_ = list ? std::make_shared<const report::ClassList>(std::move(*list)) : nullptr;
    classListChanged_ = true;
  }
  lookNow();
}

void ClassReportKeeper::lookNow() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
}

// Watching a folder again is harmless; a folder gone takes its watch with it.
void ClassReportKeeper::watch(const Signature& folders) const {
  if (!changes_) return;
  for (const auto& [folder, at] : folders) inotify_add_watch(changes_.get(), folder.c_str(), watchedChanges);
}

bool ClassReportKeeper::waitForNews() {
  pollfd waits[] = {{wake_.get(), POLLIN, 0}, {changes_.get(), POLLIN, 0}};
  const nfds_t count = changes_ ? 2 : 1;
  if (::poll(waits, count, static_cast<int>(lookEvery_.count())) <= 0) return false;
  drain(wake_.get());
  if (!drain(changes_.get())) return false;
  for (int i = 0; i < gatherTimes; ++i) {
    pollfd more{changes_.get(), POLLIN, 0};
    if (::poll(&more, 1, gatherMs) <= 0) break;
    drain(changes_.get());
  }
  return true;
}

// The folders whose times change when a file comes into the scores folder:
// the drive, each scores folder and the folder above it.
ClassReportKeeper::Signature ClassReportKeeper::signature() const {
  Signature folders = {{drive_, changedAt(drive_)}};
  for (const fs::path& scores : report::scoresFoldersIn(drive_)) {
    if (scores == drive_) continue;
    folders.emplace_back(scores.parent_path(), changedAt(scores.parent_path()));
    folders.emplace_back(scores, changedAt(scores));
  }
  return folders;
}

void ClassReportKeeper::run() {
  Signature made;
  bool settled = false;
  bool told = false;
  int version = 0;
  for (;;) {
    const Signature now = signature();
    watch(now);
    std::shared_ptr<const report::ClassList> classList;
    bool classListChanged = false;
    {
      std::lock_guard lock(mutex_);
      classList = classList_;
      classListChanged = std::exchange(classListChanged_, false);
    }
    if (version == 0 || told || now != made || !settled || classListChanged) {
      const auto begun = fs::file_time_type::clock::now();
      fs::file_time_type newest = fs::file_time_type::min();
      for (const auto& [folder, at] : now) newest = std::max(newest, at);
      // Once more for the same folders at most, whatever their clock says.
      settled = (now == made && version > 0) || begun - newest >= unsettledFor;
      made = now;
      try {
        auto copy = madeReport(drive_, version + 1, classList.get(), shelf_);
        std::lock_guard lock(mutex_);
        // Made again and saying the same, it is no news: the pages have it already.
        if (!current_ || !saysTheSame(*current_, *copy)) {
          current_ = std::move(copy);
          ++version;
        }
      } catch (const std::exception&) {
        // Out of memory, most likely: the last report stays, and the next turn tries again.
        settled = false;
      }
    }
    told = waitForNews();
    std::lock_guard lock(mutex_);
    if (stopping_) return;
  }
}

std::string reportStyleHash() {
  const std::string page = report::htmlReport(report::ClassReport{}, {});
  constexpr std::string_view open = "<style>";
  const std::size_t start = page.find(open) + open.size();
  const std::string_view style = std::string_view(page).substr(start, page.find("</style>") - start);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(style.data(), style.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char base64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  EVP_EncodeBlock(base64, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64)) + "'";
}

}  // namespace serve
