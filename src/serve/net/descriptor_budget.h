#pragma once

#include <cstddef>
#include <string>

namespace serve {

// What the server's descriptors are kept for. Connections may take only what
// is left once every lesson can write its result file under the scores
// folder's lock at the same moment (as when the server stops) and the program has its own files:
// so a flood of connections never costs a student's result.
struct DescriptorBudget {
  std::size_t limit = 0;
  // Open already, and kept aside for the program's own files and for every lesson.
  std::size_t reserved = 0;
  std::size_t connections = 0;
  std::size_t lessons = 0;
};

// Kept aside whatever comes: the event loop's and the signals' own, the
// setting, token and state files, the report's reading of the scores folder,
// and the few connections that are being closed to make room for new ones.
inline constexpr std::size_t programReserve = 64;
// Each lesson, at once: its journal, kept open, the scores folder's lock file
// and its result file (or a look into the folder).
inline constexpr std::size_t reservePerLesson = 3;
// Beyond its lessons' own pages, the connections a classroom needs at least:
// the other pages' files, the teacher's page and wall.
inline constexpr std::size_t sparePages = 16;

// Raises the soft limit of open files to the hard one; the limit then in force.
std::size_t raiseDescriptorLimit();
// The descriptors this process has open now.
std::size_t openDescriptors();
// What `limit` allows with `open` already open and up to `maxLessons` lessons:
// fewer lessons than asked when the limit holds no more (none when it holds none).
DescriptorBudget budgetFor(std::size_t limit, std::size_t open, std::size_t maxLessons);

}  // namespace serve
