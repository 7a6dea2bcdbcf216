#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace velmora_test {

// What a running program is up to, read from /proc, summed over its threads.
class ProcessFigures {
 public:
  explicit ProcessFigures(pid_t pid);

  // Time on a CPU, in nanoseconds.
  long long cpuNanoseconds() const;
  // Each time one of its threads went to sleep or was put aside: its wake-ups.
  long contextSwitches() const;
  long threads() const;
  long peakResidentKib() const;
  // The first library of a GL stack (Mesa, its drivers, LLVM, Vulkan) mapped into it.
  std::optional<std::string> glLibraryLoaded() const;

 private:
  std::filesystem::path folder_;
};

}  // namespace velmora_test
