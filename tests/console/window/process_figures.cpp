/*
 * Reads a process's figures from Linux's /proc afresh at each call. Per-thread numbers are added
 * up over the entries of its task folder, so threads that have already ended are not in the sums.
 */
#include "process_figures.h"

#include <fstream>

namespace velmora_test {

namespace {

// Matches at the start of the line only, so "voluntary_ctxt_switches:" does not also count the
// "nonvoluntary" line. stol skips the blanks before the number and stops at a unit such as kB.
long field(const std::filesystem::path& file, const std::string& name) {
  std::ifstream in(file);
  long total = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(name, 0) == 0) total += std::stol(line.substr(name.size()));
  }
  return total;
}

template <typename Visit>
void forEachTask(const std::filesystem::path& folder, Visit visit) {
  // With an error code, a process that is gone gives an empty walk instead of an exception.
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator(folder / "task", ignored)) visit(task.path());
}

}  // namespace

ProcessFigures::ProcessFigures(pid_t pid) : folder_("/proc/" + std::to_string(pid)) {}

long long ProcessFigures::cpuNanoseconds() const {
  long long total = 0;
  forEachTask(folder_, [&](const std::filesystem::path& task) {
    std::ifstream in(task / "schedstat");
    long long onCpu = 0;
    // A thread may end between the listing and this read; it then adds nothing.
    if (in >> onCpu) total += onCpu;
  });
  return total;
}

long ProcessFigures::contextSwitches() const {
  long total = 0;
  forEachTask(folder_, [&](const std::filesystem::path& task) {
    total += field(task / "status", "voluntary_ctxt_switches:") + field(task / "status", "nonvoluntary_ctxt_switches:");
  });
  return total;
}

long ProcessFigures::threads() const {
  long count = 0;
  forEachTask(folder_, [&](const std::filesystem::path&) { ++count; });
  return count;
}

// Memory is shared by the threads, so this comes from the process's own status and is not summed.
long ProcessFigures::peakResidentKib() const { return field(folder_ / "status", "VmHWM:"); }

std::optional<std::string> ProcessFigures::glLibraryLoaded() const {
  std::ifstream maps(folder_ / "maps");
  for (std::string line; std::getline(maps, line);) {
    for (const char* library : {"libGL", "libEGL", "libLLVM", "_dri.so", "libgallium", "libvulkan"}) {
      if (line.find(library) != std::string::npos) return line.substr(line.find('/'));
    }
  }
  return std::nullopt;
}

}  // namespace velmora_test
