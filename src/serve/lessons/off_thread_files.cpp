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

int OffThreadFiles::lookAt(const std::filesystem::path& path, console::HostEntry& entry) {
  return offThread([&] { return files_.lookAt(path, entry); });
}

int OffThreadFiles::mayWrite(const std::filesystem::path& path) {
  return offThread([&] { return files_.mayWrite(path); });
}

int OffThreadFiles::readStart(const std::filesystem::path& path, std::size_t most, std::string& bytes) {
  return offThread([&] { return files_.readStart(path, most, bytes); });
}

int OffThreadFiles::createNew(const std::filesystem::path& path, const console::HostEntry* replacing, int& descriptor) {
  return offThread([&] { return files_.createNew(path, replacing, descriptor); });
}

int OffThreadFiles::write(int descriptor, std::string_view bytes, std::size_t& written) {
  return offThread([&] { return files_.write(descriptor, bytes, written); });
}

int OffThreadFiles::sync(int descriptor) {
  return offThread([&] { return files_.sync(descriptor); });
}

int OffThreadFiles::close(int descriptor) {
  return offThread([&] { return files_.close(descriptor); });
}

int OffThreadFiles::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
  return offThread([&] { return files_.rename(from, to); });
}

int OffThreadFiles::remove(const std::filesystem::path& path) {
  return offThread([&] { return files_.remove(path); });
}

int OffThreadFiles::appendWhole(const std::filesystem::path& path, std::string_view bytes) {
  return offThread([&] { return files_.appendWhole(path, bytes); });
}

std::unique_ptr<console::FolderLock> OffThreadFiles::holdFolder(const std::filesystem::path& folder) {
  return offThread([&] { return files_.holdFolder(folder); });
}

}  // namespace serve
