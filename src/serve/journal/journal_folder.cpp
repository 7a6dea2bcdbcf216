#include "serve/journal/journal_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "console/host/guarded_file.h"

namespace serve {

namespace {

constexpr std::string_view journalEnding = ".journal";
constexpr std::string_view newEnding = ".new";
constexpr const char* folderName = "journals";
constexpr const char* damagedFolder = "damaged";
// Keys that cannot be written (a full disk) wait in memory up to this much, then the journal is given up.
constexpr std::size_t mostWaiting = 1024 * 1024;

std::string lastError() { return std::strerror(errno); }

// Sets errno for lastError() when it fails.
bool wroteAll(int fd, std::string_view bytes) {
  const int error = console::writeAll(fd, bytes);
  if (error != 0) errno = error;
  return error == 0;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Closes now, for a close whose failure counts.
  bool closeNow() {
    const int fd = std::exchange(fd_, -1);
    return close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<JournalFolder> JournalFolder::open(const std::filesystem::path& stateFolder, Say say, std::string& error,
                                                   JournalFolderSettings settings) {
  const std::filesystem::path path = stateFolder / folderName;
  const Descriptor state(::open(stateFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!state) {
    error = "the state folder " + stateFolder.string() + " cannot be opened: " + lastError();
    return nullptr;
  }
  if (mkdirat(state.get(), folderName, 0700) != 0 && errno != EEXIST) {
    error = "the journals' folder " + path.string() + " cannot be made: " + lastError();
    return nullptr;
  }
  const int folder = openat(state.get(), folderName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    error = "the journals' folder " + path.string() + " cannot be opened: " + lastError();
    return nullptr;
  }
  struct stat status {};
  const auto refuse = [&](std::string why) {
    close(folder);
    error = std::move(why);
    return nullptr;
  };
  if (fstat(folder, &status) != 0 || status.st_uid != geteuid())
    return refuse("the journals' folder " + path.string() + " belongs to another user");
  // Journals hold the students' names: the folder is the server's alone.
  if ((status.st_mode & 077) != 0 && fchmod(folder, 0700) != 0)
    return refuse("the journals' folder " + path.string() + " cannot be made mode 0700: " + lastError());
  if (flock(folder, LOCK_EX | LOCK_NB) != 0)
    return refuse("the state folder " + stateFolder.string() + " is in use by another velmora-serve");
  return std::unique_ptr<JournalFolder>(new JournalFolder(path, folder, std::move(say), settings));
}

JournalFolder::JournalFolder(std::filesystem::path path, int folder, Say say, JournalFolderSettings settings)
    : path_(std::move(path)), folder_(folder), say_(std::move(say)), settings_(settings) {
  syncer_ = std::thread([this] { run(); });
}

JournalFolder::~JournalFolder() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  syncer_.join();
  close(folder_);
}

void JournalFolder::say(const std::string& line) const {
  if (say_) say_(line);
}

// One round brings every journal written since the last round to disk, however many.
void JournalFolder::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !unsynced_.empty(); });
    if (unsynced_.empty()) return;
    wake_.wait_until(lock, firstUnsynced_ + settings_.syncWithin, [this] { return stopping_; });
    std::set<std::string> names;
    names.swap(unsynced_);
    lock.unlock();
    syncAll(names);
    lock.lock();
  }
}

// One journal alone is synced by itself; several at once by one sync of their
// file system, so that a round costs one commit to the disk however many
// lessons took keys in it, and stays within its bound at a school's size.
void JournalFolder::syncAll(const std::set<std::string>& names) const {
  if (names.size() > 1) {
    syncfs(folder_);
    return;
  }
  for (const std::string& name : names) {
    const Descriptor fd(openat(folder_, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    // A journal removed meanwhile needs no sync.
    if (fd) fdatasync(fd.get());
  }
}

void JournalFolder::syncSoon(const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    if (!unsynced_.empty()) {
      unsynced_.insert(name);
      return;
    }
    unsynced_.insert(name);
    firstUnsynced_ = std::chrono::steady_clock::now();
  }
  wake_.notify_all();
}

bool JournalFolder::syncNow(const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    unsynced_.erase(name);
  }
  const Descriptor fd(openat(folder_, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
  return fd && fdatasync(fd.get()) == 0;
}

bool JournalFolder::append(const std::string& name, std::string_view bytes, std::string& error) {
  Descriptor fd(openat(folder_, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
  if (!fd || !wroteAll(fd.get(), bytes) || !fd.closeNow()) {
    error = lastError();
    return false;
  }
  return true;
}

bool JournalFolder::replace(const std::string& name, std::string_view bytes, std::string& error) {
  const std::string beside = name + std::string(newEnding);
  Descriptor fd(openat(folder_, beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  const bool written = fd && wroteAll(fd.get(), bytes) && fdatasync(fd.get()) == 0 && fd.closeNow() &&
                       renameat(folder_, beside.c_str(), folder_, name.c_str()) == 0;
  if (!written) {
    error = lastError();
    unlinkat(folder_, beside.c_str(), 0);
    return false;
  }
  // The rename itself lasts through a power cut once the folder is on disk.
  fsync(folder_);
  return true;
}

void JournalFolder::remove(const std::string& name) {
  {
    std::lock_guard lock(mutex_);
    unsynced_.erase(name);
  }
  unlinkat(folder_, name.c_str(), 0);
}

bool JournalFolder::cutTo(const std::string& name, std::size_t length, std::string& error) {
  const Descriptor fd(openat(folder_, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  // The journal holds names: the server's alone, whatever made it otherwise.
  if (!fd || fchmod(fd.get(), 0600) != 0 || ftruncate(fd.get(), static_cast<off_t>(length)) != 0 ||
      fdatasync(fd.get()) != 0) {
    error = lastError();
    return false;
  }
  return true;
}

std::string JournalFolder::read(const std::string& name, std::string& error) const {
  const Descriptor fd(openat(folder_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat status {};
  if (!fd || fstat(fd.get(), &status) != 0) {
    error = "cannot be read: " + lastError();
    return {};
  }
  if (!S_ISREG(status.st_mode)) {
    error = "is not a regular file";
    return {};
  }
  if (status.st_uid != geteuid()) {
    error = "belongs to another user";
    return {};
  }
  if (static_cast<std::size_t>(status.st_size) > settings_.largestJournal) {
    error = "is larger than any lesson writes";
    return {};
  }
  std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t got = 0;
  // What a failing read left is read as a journal cut short, as a crash leaves one.
  console::readUpTo(fd.get(), bytes.data(), bytes.size(), got);
  bytes.resize(got);
  return bytes;
}

std::vector<JournalFolder::LeftBehind> JournalFolder::leftBehind() {
  std::vector<std::string> names;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(path_, failed)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(std::string(journalEnding) + std::string(newEnding))) {
      // A journal being rewritten when the server went: the old one still stands.
      unlinkat(folder_, name.c_str(), 0);
    } else if (name.ends_with(journalEnding)) {
      names.push_back(name);
    }
  }
  if (failed) say("the journals' folder " + path_.string() + " cannot be read: " + failed.message());
  std::vector<LeftBehind> found;
  for (const std::string& name : names) {
    std::string error;
    const std::string bytes = read(name, error);
    if (!error.empty()) {
      setAside(name, error);
      continue;
    }
    JournalContents contents = readJournal(bytes);
    if (!contents.damage.empty()) {
      setAside(name, "is " + contents.damage);
      continue;
    }
    found.push_back({name, std::move(contents)});
  }
  std::sort(found.begin(), found.end(),
            [](const LeftBehind& a, const LeftBehind& b) { return a.contents.header.serial < b.contents.header.serial; });
  return found;
}

void JournalFolder::setAside(const std::string& name, const std::string& why) {
  const std::filesystem::path aside = path_ / damagedFolder / name;
  if (mkdirat(folder_, damagedFolder, 0700) != 0 && errno != EEXIST) {
    say("the lesson journal " + (path_ / name).string() + " " + why + ": nothing of it resumes, and it cannot be set aside: " +
        lastError());
    return;
  }
  if (renameat(folder_, name.c_str(), folder_, (std::string(damagedFolder) + "/" + name).c_str()) != 0) {
    say("the lesson journal " + (path_ / name).string() + " " + why + ": nothing of it resumes, and it cannot be set aside: " +
        lastError());
    return;
  }
  say("the lesson journal " + (path_ / name).string() + " " + why + ": nothing of it resumes; it is kept as " +
      aside.string());
}

std::unique_ptr<LessonJournal> JournalFolder::create(const std::string& stem, JournalHeader header) {
  return std::make_unique<LessonJournal>(*this, stem + std::string(journalEnding), std::move(header));
}

std::unique_ptr<LessonJournal> JournalFolder::reopen(const LeftBehind& journal) {
  std::string error;
  if (!cutTo(journal.name, journal.contents.wholeLength, error)) {
    setAside(journal.name, "cannot be written again: " + error);
    return nullptr;
  }
  return std::make_unique<LessonJournal>(*this, journal.name, journal.contents.header, journal.contents.place, true);
}

LessonJournal::LessonJournal(JournalFolder& folder, std::string name, JournalHeader header, LessonPlace place,
                             bool written)
    : folder_(folder), name_(std::move(name)), header_(std::move(header)), place_(std::move(place)), written_(written) {}

bool LessonJournal::working() const {
  std::lock_guard lock(mutex_);
  return !lost_;
}

std::string LessonJournal::who() const {
  return "lesson " + std::to_string(header_.serial) + "'s journal " + (folder_.path() / name_).string();
}

// A run starts afresh: its journal replaces the one of the run before, whose
// result file is written, so that a replay never writes an earlier student's file again.
void LessonJournal::runStarts(const console::web::JournalRecord& start) {
  std::lock_guard lock(mutex_);
  if (gone_) return;
  std::string bytes = journalStart(header_);
  appendRecord(start, bytes);
  if (place_.known()) appendPlace(place_, bytes);
  std::string error;
  waiting_.clear();
  mustSync_ = false;
  failing_ = false;
  if (folder_.replace(name_, bytes, error)) {
    lost_ = false;
    written_ = true;
    return;
  }
  lose("cannot be written: " + error);
}

void LessonJournal::append(const console::web::JournalRecord& record) {
  std::lock_guard lock(mutex_);
  if (lost_) return;
  appendRecord(record, waiting_);
  mustSync_ = mustSync_ || record.kind != console::web::JournalRecord::Kind::reached;
}

void LessonJournal::flush() {
  std::lock_guard lock(mutex_);
  flushWaiting();
}

// A lesson that stands still waiting for its page writes nothing of its own: the place goes now.
void LessonJournal::placeAt(const LessonPlace& place) {
  std::lock_guard lock(mutex_);
  if (place_ == place) return;
  place_ = place;
  if (!written_ || gone_ || lost_) return;
  appendPlace(place_, waiting_);
  flushWaiting();
}

void LessonJournal::flushWaiting() {
  if (lost_ || gone_ || waiting_.empty()) return;
  std::string error;
  if (!folder_.append(name_, waiting_, error)) {
    if (waiting_.size() > mostWaiting) return lose("cannot be written: " + error);
    if (!failing_) folder_.say(who() + " cannot be written: " + error + "; the lesson goes on, its keys wait to be written");
    failing_ = true;
    return;
  }
  if (failing_) folder_.say(who() + " is written again");
  failing_ = false;
  waiting_.clear();
  if (mustSync_) folder_.syncSoon(name_);
  mustSync_ = false;
}

void LessonJournal::keep(bool saved) {
  std::lock_guard lock(mutex_);
  if (lost_ || gone_) return;
  appendStop(saved, waiting_);
  mustSync_ = false;
  flushWaiting();
  if (!lost_ && waiting_.empty()) folder_.syncNow(name_);
}

void LessonJournal::remove() {
  std::lock_guard lock(mutex_);
  gone_ = true;
  folder_.remove(name_);
}

void LessonJournal::setAside(const std::string& why) {
  std::lock_guard lock(mutex_);
  gone_ = true;
  folder_.setAside(name_, why);
}

void LessonJournal::lose(const std::string& why) {
  lost_ = true;
  waiting_.clear();
  folder_.remove(name_);
  folder_.say(who() + " " + why + ": it is given up, and the lesson would not resume after a crash");
}

}  // namespace serve
