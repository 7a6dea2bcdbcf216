/*
 * Writes through a temporary file in the target's own folder and renames it over the target once
 * everything is written and closed. The caller's function sees an ordinary stream; behind it a
 * fixed buffer passes the bytes to the descriptor and keeps the first error number, on which the
 * rename depends.
 */
#include "report/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <streambuf>

namespace report {

namespace {

// A stream buffer over a file descriptor that remembers the first failure.
class DescriptorBuffer : public std::streambuf {
 public:
  explicit DescriptorBuffer(int fd) : fd_(fd) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
  int error() const { return error_; }
  bool flushAll() { return sync() == 0; }

 protected:
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    // The sync has emptied the buffer, so this character has room and cannot bring `sputc` back
    // here.
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }

  int sync() override {
    const char* next = pbase();
    while (error_ == 0 && next < pptr()) {
      const ssize_t written = ::write(fd_, next, static_cast<std::size_t>(pptr() - next));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) error_ = written < 0 ? errno : ENOSPC;
      else next += written;
    }
    // The buffer is emptied after a failure too: later output is dropped, and `error_` keeps its
    // first value.
    setp(buffer_.data(), buffer_.data() + buffer_.size());
    return error_ == 0 ? 0 : -1;
  }

 private:
  int fd_;
  int error_ = 0;
  std::array<char, 64 * 1024> buffer_{};
};

mode_t creationMode() {
  // The mask can be read only by setting it, so it is put back at once; 022 gives 0644, where
  // mkstemp makes 0600.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string writeWholeFile(const std::filesystem::path& file, const std::function<void(std::ostream&)>& write) {
  const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  std::string temporary = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return std::strerror(errno);
  int error = ::fchmod(fd, creationMode()) == 0 ? 0 : errno;
  if (error == 0) {
    DescriptorBuffer buffer(fd);
    std::ostream out(&buffer);
    write(out);
    // The stream buffer's destructor does not flush, so the tail goes out here.
    buffer.flushAll();
    error = buffer.error();
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) error = errno;
  if (error == 0) return {};
  ::unlink(temporary.c_str());
  return std::strerror(error);
}

}  // namespace report
