#pragma once

#include <filesystem>
#include <string_view>

namespace console {

// A file of the host open for writing, as the DOS file service gives it. Every
// failure ends the run: it is thrown as FatalFailure with the DOS failure number
// and, as the position, the line of the file being written: 0 while creating,
// one past the last line while closing. Whatever was written before stays.
class HostFile {
 public:
  // Creates the file, or empties it.
  static HostFile create(const std::filesystem::path& path);
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  ~HostFile();

  void write(std::string_view bytes);
  void close();
  const std::filesystem::path& path() const { return path_; }

 private:
  HostFile(int descriptor, std::filesystem::path path) : descriptor_(descriptor), path_(std::move(path)) {}

  int descriptor_ = -1;
  std::filesystem::path path_;
  int line_ = 1;
};

// Ends the run with the DOS failure number for what the host reported about `path`.
[[noreturn]] void failWithHostError(int error, int position, const std::filesystem::path& path);

}  // namespace console
