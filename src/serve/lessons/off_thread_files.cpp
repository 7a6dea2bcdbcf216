#include "serve/lessons/off_thread_files.h"

#include <boost/fiber/future.hpp>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#include "console/host/folder_lock.h"

namespace serve {

namespace {

// A thread for each call rather than one for all: a writer waiting for the
// folder another lesson holds must not keep that lesson's own calls waiting.
template <class Call>
auto offThread(const Call& call) -> decltype(call()) {
  using Result = decltype(call());
  // Shared with the thread, which may still be in set_value() when the caller wakes.
  const auto made = std::make_shared<boost::fibers::promise<Result>>();
  boost::fibers::future<Result> answer = made->get_future();
  std::thread maker;
  try {
    maker = std::thread([made, &call] {
      try {
        made->set_value(call());
      } catch (...) {
        made->set_exception(std::current_exception());
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: the call is made here, as outside the hall.
    return call();
  }
  answer.wait();
  maker.join();
  return answer.get();
}

}  // namespace

void callOffThread(const std::function<void()>& calls) {
  offThread([&calls] {
    calls();
    return true;
  });
}

// The folder's lock, and the lesson's turn, let go of together: the lock's descriptor first.
class OffThreadFiles::TicketedLock final : private FileTickets::Ticket, public console::FolderLock {
 public:
  TicketedLock(const std::filesystem::path& folder, FileTickets::Ticket ticket, std::size_t& held)
      : FileTickets::Ticket(std::move(ticket)), console::FolderLock(folder), held_(held) {}
  ~TicketedLock() override { --held_; }

 private:
  std::size_t& held_;
};

FileTickets::Ticket OffThreadFiles::turn() { return tickets_ && held_ == 0 ? tickets_->take() : FileTickets::Ticket(); }

template <class Call>
auto OffThreadFiles::inTurn(const Call& call) -> decltype(call()) {
  const FileTickets::Ticket ticket = turn();
  return offThread(call);
}

int OffThreadFiles::lookAt(const std::filesystem::path& path, console::HostEntry& entry) {
  return inTurn([&] { return files_.lookAt(path, entry); });
}

int OffThreadFiles::mayWrite(const std::filesystem::path& path) {
  return inTurn([&] { return files_.mayWrite(path); });
}

int OffThreadFiles::readStart(const std::filesystem::path& path, std::size_t most, std::string& bytes) {
  return inTurn([&] { return files_.readStart(path, most, bytes); });
}

int OffThreadFiles::createNew(const std::filesystem::path& path, const console::HostEntry* replacing, int& descriptor) {
  return inTurn([&] { return files_.createNew(path, replacing, descriptor); });
}

int OffThreadFiles::write(int descriptor, std::string_view bytes, std::size_t& written) {
  return inTurn([&] { return files_.write(descriptor, bytes, written); });
}

int OffThreadFiles::sync(int descriptor) {
  return inTurn([&] { return files_.sync(descriptor); });
}

int OffThreadFiles::close(int descriptor) {
  return inTurn([&] { return files_.close(descriptor); });
}

int OffThreadFiles::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return inTurn([&] { return files_.rename(from, to); });
}

int OffThreadFiles::remove(const std::filesystem::path& path) {
  return inTurn([&] { return files_.remove(path); });
}

int OffThreadFiles::appendWhole(const std::filesystem::path& path, std::string_view bytes) {
  return inTurn([&] { return files_.appendWhole(path, bytes); });
}

// The given service's own way of holding a folder is its lock, taken here on
// the call's thread; with turns, the lesson's turn lasts as long as the lock.
std::unique_ptr<console::FolderLock> OffThreadFiles::holdFolder(const std::filesystem::path& folder) {
  if (!tickets_) return offThread([&] { return files_.holdFolder(folder); });
  FileTickets::Ticket ticket = turn();
  ++held_;
  try {
    return offThread([&]() -> std::unique_ptr<console::FolderLock> {
      return std::make_unique<TicketedLock>(folder, std::move(ticket), held_);
    });
  } catch (...) {
    --held_;
    throw;
  }
}

}  // namespace serve
