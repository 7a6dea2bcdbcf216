#include "serve/journal/journal_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "console/host/file_calls.h"

namespace serve {

namespace {

constexpr std::string_view journalEnding = ".journal";
constexpr std::string_view newEnding = ".new";
constexpr const char* folderName = "journals";
constexpr const char* damagedFolder = "damaged";
constexpr const char* boardName = "screens.board";
// Keys that cannot be written (a full disk) wait in memory up to this much, then the journal is given up.
constexpr std::size_t mostWaiting = 1024 * 1024;

std::string lastError() { return std::strerror(errno); }

JournalFolderSettings withHostSyncs(JournalFolderSettings settings) {
  if (!settings.syncFile) settings.syncFile = console::syncData;
  if (!settings.syncFileSystem) settings.syncFileSystem = console::syncFileSystemOf;
  if (!settings.callAway) settings.callAway = [](const std::function<void()>& calls) { calls(); };
  return settings;
}

}  // namespace

std::unique_ptr<JournalFolder> JournalFolder::open(const std::filesystem::path& stateFolder, Say say, std::string& error,
                                                   JournalFolderSettings settings) {
  const std::filesystem::path path = stateFolder / folderName;
  const console::FileDescriptor state = console::openFolder(stateFolder, true);
  if (!state) {
    error = "the state folder " + stateFolder.string() + " cannot be opened: " + lastError();
    return nullptr;
  }
  if (const int failed = console::makeFolderIn(state.get(), folderName, 0700)) {
    error = "the journals' folder " + path.string() + " cannot be made: " + std::strerror(failed);
    return nullptr;
  }
  console::FileDescriptor folder = console::openFolderIn(state.get(), folderName);
  if (!folder) {
    error = "the journals' folder " + path.string() + " cannot be opened: " + lastError();
    return nullptr;
  }
  struct stat status {};
  const auto refuse = [&](std::string why) {
    error = std::move(why);
    return nullptr;
  };
  if (fstat(folder.get(), &status) != 0 || status.st_uid != geteuid())
    return refuse("the journals' folder " + path.string() + " belongs to another user");
  // Journals hold the students' names: the folder is the server's alone.
  if ((status.st_mode & 077) != 0 && fchmod(folder.get(), 0700) != 0)
    return refuse("the journals' folder " + path.string() + " cannot be made mode 0700: " + lastError());
  if (flock(folder.get(), LOCK_EX | LOCK_NB) != 0)
    return refuse("the state folder " + stateFolder.string() + " is in use by another velmora-serve");
  return std::unique_ptr<JournalFolder>(new JournalFolder(path, std::move(folder), std::move(say), settings));
}

JournalFolder::JournalFolder(std::filesystem::path path, console::FileDescriptor folder, Say say,
                             JournalFolderSettings settings)
    : path_(std::move(path)), folder_(std::move(folder)), say_(std::move(say)), settings_(withHostSyncs(std::move(settings))) {
  for (std::size_t i = 0; i < std::max<std::size_t>(settings_.syncers, 1); ++i) syncers_.emplace_back([this] { runSyncer(); });
  syncer_ = std::thread([this] { run(); });
}

JournalFolder::~JournalFolder() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  syncer_.join();
  {
    std::lock_guard lock(eachMutex_);
    syncersStop_ = true;
  }
  eachWork_.notify_all();
  for (std::thread& syncer : syncers_) syncer.join();
}

void JournalFolder::say(const std::string& line) const {
  if (say_) say_(line);
}

// One round brings every journal that asked since the last round to disk, however many.
void JournalFolder::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !unsynced_.empty(); });
    if (unsynced_.empty()) return;
    const auto start = firstUnsynced_ + settings_.syncWithin - std::min(settings_.syncWithin, settings_.syncEachWithin);
    wake_.wait_until(lock, start, [this] { return stopping_; });
    Unsynced files;
    files.swap(unsynced_);
    lock.unlock();
    syncAll(files);
    lock.lock();
  }
}

// A few journals each by itself, side by side; more than the syncers take at
// once with their whole file system, one commit and one flush of the disk for
// all, at a fraction of the CPU: the journals' pages changed since the last
// round are those of the lessons that asked (the other lessons' screens are on
// the board, a few pages). A journal whose file was closed meanwhile was
// written through another descriptor: only its file system brings that to
// disk, and the round's others with it.
void JournalFolder::syncAll(const Unsynced& files) {
  if (files.size() > std::max<std::size_t>(settings_.syncers, 1)) return synced(settings_.syncFileSystem(folder_.get()));
  OpenFiles open;
  for (const auto& [key, file] : files) {
    std::shared_ptr<JournalFile> kept = file.lock();
    if (!kept) return synced(settings_.syncFileSystem(folder_.get()));
    open.push_back(std::move(kept));
  }
  if (open.size() == 1) return synced(settings_.syncFile(open.front()->fd()));
  synced(syncEach(std::move(open)));
}

// Side by side, so that the file system joins their commits into few.
int JournalFolder::syncEach(OpenFiles files) {
  const auto done = [this] { return toSync_.empty() && syncing_ == 0; };
  // Their pages go to the disk together, not one syncer's at a time; the syncs then wait mostly for one commit.
  for (const auto& file : files) console::startWriting(file->fd());
  std::unique_lock lock(eachMutex_);
  toSync_ = std::move(files);
  eachFailed_ = 0;
  eachWork_.notify_all();
  if (eachDone_.wait_for(lock, settings_.syncEachWithin, done)) return eachFailed_;
  // The file system's sync covers those not yet taken, and those being synced finish soon after it.
  OpenFiles untaken = std::exchange(toSync_, {});
  lock.unlock();
  untaken.clear();
  const int failed = settings_.syncFileSystem(folder_.get());
  lock.lock();
  eachDone_.wait(lock, done);
  return failed;
}

void JournalFolder::runSyncer() {
  std::unique_lock lock(eachMutex_);
  for (;;) {
    eachWork_.wait(lock, [this] { return syncersStop_ || !toSync_.empty(); });
    if (toSync_.empty()) return;
    std::shared_ptr<JournalFile> file = std::move(toSync_.back());
    toSync_.pop_back();
    ++syncing_;
    lock.unlock();
    const int failed = settings_.syncFile(file->fd());
    // Closed here, should its lesson have let it go meanwhile, not under the lock.
    file.reset();
    lock.lock();
    --syncing_;
    if (eachFailed_ == 0) eachFailed_ = failed;
    if (toSync_.empty() && syncing_ == 0) eachDone_.notify_all();
  }
}

// From the syncing thread, and from a lesson's that starts a run, resumes or stops.
void JournalFolder::synced(int failed) {
  std::lock_guard lock(syncMutex_);
  if ((failed != 0) == syncFailing_) return;
  syncFailing_ = failed != 0;
  if (failed == 0) say("the lesson journals in " + path_.string() + " are brought to disk again");
  else
    say("the lesson journals in " + path_.string() + " cannot be brought to disk: " + std::strerror(failed) +
        "; the lessons go on, and a power cut may lose their last keys");
}

void JournalFolder::syncSoon(const std::shared_ptr<JournalFile>& file) {
  {
    std::lock_guard lock(mutex_);
    const bool first = unsynced_.empty();
    unsynced_.emplace(file.get(), file);
    if (!first) return;
    firstUnsynced_ = std::chrono::steady_clock::now();
  }
  wake_.notify_all();
}

bool JournalFolder::syncNow(const std::shared_ptr<JournalFile>& file) {
  {
    std::lock_guard lock(mutex_);
    unsynced_.erase(file.get());
  }
  const int failed = settings_.syncFile(file->fd());
  synced(failed);
  return failed == 0;
}

bool JournalFolder::appendAt(const JournalFile& file, std::size_t at, std::string_view bytes, std::string& error,
                             bool& cutBack) {
  const int failed = console::writeAllAt(file.fd(), bytes, static_cast<off_t>(at));
  if (failed == 0) return true;
  error = std::strerror(failed);
  // What a write took of the records before it failed is no record: the file ends where its last whole one does.
  const int uncut = console::cutTo(file.fd(), static_cast<off_t>(at));
  cutBack = uncut == 0;
  if (!cutBack) error += ", and it cannot be cut back to its last whole record: " + std::string(std::strerror(uncut));
  return false;
}

std::shared_ptr<JournalFile> JournalFolder::replace(const std::string& name, std::string_view bytes, std::string& error) {
  const std::string beside = name + std::string(newEnding);
  console::FileDescriptor file;
  console::LastingRename placed;
  int unsynced = 0;
  settings_.callAway([&] {
    file = console::openIn(folder_.get(), beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    const int failed = file ? console::writeAll(file.get(), bytes) : errno;
    // A disk that cannot sync fails the others' syncs as well: the journal is kept as theirs are.
    if (failed == 0) unsynced = settings_.syncFile(file.get());
    placed = failed == 0 ? console::renameWithin(folder_.get(), beside.c_str(), name.c_str()) : console::LastingRename{failed};
    if (!placed.moved()) console::removeIn(folder_.get(), beside.c_str());
  });
  if (!placed.moved()) {
    error = std::strerror(placed.error);
    return nullptr;
  }
  synced(unsynced != 0 ? unsynced : placed.syncError);
  return std::make_shared<JournalFile>(std::move(file));
}

std::shared_ptr<JournalFile> JournalFolder::openAgain(const std::string& name, std::string& error) {
  console::FileDescriptor file = console::openIn(folder_.get(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
  struct stat status {};
  if (!file || fstat(file.get(), &status) != 0) {
    error = lastError();
    return nullptr;
  }
  if (!S_ISREG(status.st_mode)) {
    error = "it is not a regular file";
    return nullptr;
  }
  return std::make_shared<JournalFile>(std::move(file));
}

void JournalFolder::remove(const std::string& name) { console::removeIn(folder_.get(), name.c_str()); }

std::shared_ptr<JournalFile> JournalFolder::cutTo(const std::string& name, std::size_t length, std::string& error) {
  console::FileDescriptor file = console::openIn(folder_.get(), name.c_str(), O_WRONLY | O_NOFOLLOW);
  // The journal holds names: the server's alone, whatever made it otherwise.
  int failed = !file || fchmod(file.get(), 0600) != 0 ? errno : 0;
  if (failed == 0) failed = console::cutTo(file.get(), static_cast<off_t>(length));
  if (failed != 0) {
    error = std::strerror(failed);
    return nullptr;
  }
  synced(settings_.syncFile(file.get()));
  return std::make_shared<JournalFile>(std::move(file));
}

std::string JournalFolder::read(const std::string& name, std::string& error) const {
  const console::FileDescriptor fd = console::openIn(folder_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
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
      console::removeIn(folder_.get(), name.c_str());
    } else if (name.ends_with(journalEnding)) {
      names.push_back(name);
    }
  }
  if (failed) say("the journals' folder " + path_.string() + " cannot be read: " + failed.message());
  const auto notes = ScreenBoard::read(folder_.get(), boardName);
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
    takeBoardNote(name, contents, notes);
    found.push_back({name, std::move(contents), {}});
  }
  found = furthestOfEachLesson(std::move(found));
  std::sort(found.begin(), found.end(),
            [](const LeftBehind& a, const LeftBehind& b) { return a.contents.header.serial < b.contents.header.serial; });
  return found;
}

// Copies of one lesson's journal: the one that goes furthest in the lesson's
// course resumes, the others wait behind it. A later run's journal goes further
// than an earlier run's, however long that one is.
std::vector<JournalFolder::LeftBehind> JournalFolder::furthestOfEachLesson(std::vector<LeftBehind> journals) {
  const auto reach = [](const LeftBehind& journal) {
    console::Steps last = 0;
    for (const auto& record : journal.contents.course) last = std::max(last, record.step);
    return std::pair(last, journal.contents.wholeLength);
  };
  std::stable_sort(journals.begin(), journals.end(),
                   [&](const LeftBehind& a, const LeftBehind& b) { return reach(a) > reach(b); });
  std::map<std::string, std::size_t> furthest;
  std::vector<LeftBehind> kept;
  for (LeftBehind& journal : journals) {
    const auto [at, added] = furthest.emplace(journal.contents.header.lessonId, kept.size());
    if (added) kept.push_back(std::move(journal));
    else kept[at->second].copies.push_back(std::move(journal));
  }
  return kept;
}

// Written into the journal now, for the new board starts empty: the journal
// then ends on the screen its page was sent last, as one whose screen was
// written into it does. A journal that went on after the note is further on
// without it.
void JournalFolder::takeBoardNote(const std::string& name, JournalContents& contents,
                                  const std::map<std::uint64_t, ScreenBoard::Note>& notes) {
  const auto found = notes.find(journalTag(name));
  if (found == notes.end() || found->second.length != contents.wholeLength) return;
  console::Steps last = 0;
  for (const auto& record : contents.course) last = std::max(last, record.step);
  if (found->second.step < last) return;
  console::web::JournalRecord mark;
  mark.kind = console::web::JournalRecord::Kind::shown;
  mark.step = found->second.step;
  mark.screen = found->second.screen;
  std::string bytes;
  appendRecord(mark, bytes);
  const console::FileDescriptor file = console::openIn(folder_.get(), name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
  const auto at = static_cast<off_t>(contents.wholeLength);
  // Past a torn record the note is not what the journal ends with: it is cut there first.
  if (!file || console::cutTo(file.get(), at) != 0 || console::writeAllAt(file.get(), bytes, at) != 0) return;
  contents.course.push_back(mark);
  contents.wholeLength += bytes.size();
}

void JournalFolder::noteScreensOnBoard(std::size_t slots) {
  std::string error;
  board_ = ScreenBoard::make(folder_.get(), boardName, slots, error);
  if (!board_) say("the board of screens " + (path_ / boardName).string() + " cannot be made: " + error +
                   "; the lessons note their screens in their journals");
}

std::unique_ptr<ScreenBoard::Slot> JournalFolder::boardSlot() { return board_ ? board_->take() : nullptr; }

void JournalFolder::setAsideCopies(const std::vector<LeftBehind>& copies, const std::string& resumed) {
  for (const LeftBehind& copy : copies)
    setAside(copy.name, "is a copy of the lesson journal " + (path_ / resumed).string() + ", which goes further");
}

bool JournalFolder::takeNextCopy(LeftBehind& journal) {
  if (journal.copies.empty()) return false;
  std::vector<LeftBehind> copies = std::move(journal.copies);
  LeftBehind next = std::move(copies.front());
  copies.erase(copies.begin());
  next.copies = std::move(copies);
  journal = std::move(next);
  return true;
}

void JournalFolder::setAside(const std::string& name, const std::string& why) {
  const std::filesystem::path aside = path_ / damagedFolder / name;
  const std::string said = "the lesson journal " + (path_ / name).string() + " " + why + ": nothing of it resumes";
  int failed = console::makeFolderIn(folder_.get(), damagedFolder, 0700);
  const console::FileDescriptor damaged = failed == 0 ? console::openFolderIn(folder_.get(), damagedFolder) : console::FileDescriptor();
  if (failed == 0 && !damaged) failed = errno;
  // Moved for good: a power cut does not bring it back to be set aside again.
  const console::LastingRename moved =
      failed == 0 ? console::moveBetween(folder_.get(), name.c_str(), damaged.get(), name.c_str()) : console::LastingRename{failed};
  if (!moved.moved()) return say(said + ", and it cannot be set aside: " + std::strerror(moved.error));
  say(said + "; it is kept as " + aside.string());
}

std::unique_ptr<LessonJournal> JournalFolder::create(const std::string& stem, JournalHeader header) {
  return std::make_unique<LessonJournal>(*this, stem + std::string(journalEnding), std::move(header));
}

std::unique_ptr<LessonJournal> JournalFolder::reopen(LeftBehind& journal) {
  for (;;) {
    std::string error;
    auto file = cutTo(journal.name, journal.contents.wholeLength, error);
    if (file)
      return std::make_unique<LessonJournal>(*this, journal.name, journal.contents.header, journal.contents.place,
                                             std::move(file), journal.contents.wholeLength);
    setAside(journal.name, "cannot be written again: " + error);
    if (!takeNextCopy(journal)) return nullptr;
  }
}

LessonJournal::LessonJournal(JournalFolder& folder, std::string name, JournalHeader header, LessonPlace place,
                             std::shared_ptr<JournalFile> file, std::size_t end)
    : folder_(folder),
      name_(std::move(name)),
      header_(std::move(header)),
      place_(std::move(place)),
      file_(std::move(file)),
      onDisk_(file_ != nullptr),
      end_(end),
      slot_(folder.boardSlot()),
      tag_(journalTag(name_)) {
  std::lock_guard files(fileMutex_);
  if (file_) keepOpenIfRoom();
  if (!kept_) file_.reset();
}

LessonJournal::~LessonJournal() { folder_.openJournals().closed(*this); }

bool LessonJournal::working() const {
  std::lock_guard lock(mutex_);
  return !lost_;
}

std::string LessonJournal::who() const {
  return "lesson " + std::to_string(header_.serial) + "'s journal " + (folder_.path() / name_).string();
}

// With the file's lock held: kept open if the open journals have room, or make it; else closed after its write.
void LessonJournal::keepOpenIfRoom() { kept_ = folder_.openJournals().opened(*this); }

void LessonJournal::closeFile() {
  std::lock_guard files(fileMutex_);
  file_.reset();
  kept_ = false;
  folder_.openJournals().closed(*this);
}

bool LessonJournal::closeIfIdle() {
  const std::unique_lock files(fileMutex_, std::try_to_lock);
  if (!files.owns_lock()) return false;
  file_.reset();
  kept_ = false;
  return true;
}

// A run starts afresh: its journal replaces the one of the run before, whose
// result file is written, so that a replay never writes an earlier student's file again.
void LessonJournal::runStarts(const console::web::JournalRecord& start) {
  // Cleared before the journal it named goes: a note never outlives its run.
  pendingMark_.reset();
  boardMark_.reset();
  if (slot_) slot_->clear();
  std::string bytes = journalStart(header_);
  appendRecord(start, bytes);
  {
    std::lock_guard lock(mutex_);
    if (gone_) return;
    if (place_.known()) appendPlace(place_, bytes);
    placeWaiting_ = false;
  }
  waiting_.clear();
  mustSync_ = false;
  failing_ = false;
  std::string error;
  auto file = folder_.replace(name_, bytes, error);
  std::lock_guard files(fileMutex_);
  if (!file) return lose("cannot be written: " + error);
  file_ = std::move(file);
  onDisk_ = true;
  end_ = bytes.size();
  keepOpenIfRoom();
  if (!kept_) file_.reset();
  std::lock_guard lock(mutex_);
  lost_ = false;
}

void LessonJournal::append(const console::web::JournalRecord& record) {
  if (!onDisk_) return;
  if (pendingMark_) appendRecord(*std::exchange(pendingMark_, std::nullopt), waiting_);
  // What comes after the board's screen in the course is in the journal: the journal goes further.
  boardMark_.reset();
  appendRecord(record, waiting_);
  mustSync_ = mustSync_ || record.kind != console::web::JournalRecord::Kind::shown;
}

void LessonJournal::shown(const console::web::JournalRecord& mark) {
  if (!onDisk_) return;
  if (pendingMark_) append(*std::exchange(pendingMark_, std::nullopt));
  pendingMark_ = mark;
}

void LessonJournal::flush() {
  takePlace();
  placeMark();
  flushWaiting();
}

void LessonJournal::placeMark() {
  if (!pendingMark_) return;
  const console::web::JournalRecord mark = *std::exchange(pendingMark_, std::nullopt);
  if (!slot_ || !waiting_.empty()) return append(mark);
  boardMark_ = mark;
  noteOnBoard();
}

// With the length the journal has now: it holds for this journal only as long as nothing is written after it.
void LessonJournal::noteOnBoard() {
  slot_->note({tag_, static_cast<std::uint32_t>(end_), boardMark_->step, boardMark_->screen});
}

void LessonJournal::markIntoJournal() {
  if (pendingMark_) append(*std::exchange(pendingMark_, std::nullopt));
  if (boardMark_) append(*std::exchange(boardMark_, std::nullopt));
}

// A lesson that stands still waiting for its page wakes as the page comes, and writes the place then.
void LessonJournal::placeAt(const LessonPlace& place) {
  std::lock_guard lock(mutex_);
  if (place_ == place) return;
  place_ = place;
  // Before the file is there, the run's start takes it.
  placeWaiting_ = !gone_ && !lost_;
}

void LessonJournal::takePlace() {
  if (!placeWaiting_.load()) return;
  std::lock_guard lock(mutex_);
  if (!placeWaiting_) return;
  placeWaiting_ = false;
  if (onDisk_) appendPlace(place_, waiting_);
}

// A closed file is opened again for the write, where its last whole record
// ends as an open one is written, and cut back there if the write fails.
void LessonJournal::flushWaiting(bool syncNow) {
  if (!onDisk_ || waiting_.empty()) return;
  std::lock_guard files(fileMutex_);
  std::string error;
  bool cutBack = true;
  if (!file_) {
    file_ = folder_.openAgain(name_, error);
    if (file_) keepOpenIfRoom();
  }
  if (!file_ || !folder_.appendAt(*file_, end_, waiting_, error, cutBack)) {
    if (!cutBack) return lose("cannot be written: " + error);
    if (waiting_.size() > mostWaiting) return lose("cannot be written: " + error);
    if (!failing_) folder_.say(who() + " cannot be written: " + error + "; the lesson goes on, its keys wait to be written");
    failing_ = true;
    if (!kept_) file_.reset();
    return;
  }
  written();
  if (failing_) folder_.say(who() + " is written again");
  failing_ = false;
  end_ += waiting_.size();
  waiting_.clear();
  // Only the page's place or the stop were written after the board's screen: it still holds, at the new length.
  if (boardMark_) noteOnBoard();
  if (syncNow) folder_.syncNow(file_);
  else if (mustSync_) folder_.syncSoon(file_);
  mustSync_ = false;
  if (!kept_) file_.reset();
}

void LessonJournal::keep(bool saved) {
  if (!onDisk_) return;
  takePlace();
  markIntoJournal();
  appendStop(saved, waiting_);
  mustSync_ = false;
  flushWaiting(true);
}

void LessonJournal::remove() {
  {
    std::lock_guard lock(mutex_);
    gone_ = true;
  }
  slot_.reset();
  closeFile();
  onDisk_ = false;
  folder_.remove(name_);
}

void LessonJournal::setAside(const std::string& why) {
  {
    std::lock_guard lock(mutex_);
    gone_ = true;
  }
  slot_.reset();
  closeFile();
  onDisk_ = false;
  folder_.setAside(name_, why);
}

// Given up with one line in the log: the lesson plays on without it.
void LessonJournal::lose(const std::string& why) {
  {
    std::lock_guard lock(mutex_);
    lost_ = true;
    placeWaiting_ = false;
  }
  file_.reset();
  kept_ = false;
  folder_.openJournals().closed(*this);
  onDisk_ = false;
  waiting_.clear();
  slot_.reset();
  folder_.remove(name_);
  folder_.say(who() + " " + why + ": it is given up, and the lesson would not resume after a crash");
}

}  // namespace serve
