#pragma once

#include <cstddef>
#include <string>

namespace serve {

// What the server's descriptors are kept for. A lesson holds its page's
// connection, and its journal while the budget keeps it open; what a lesson
// holds only a while (the scores folder's lock and its result file, a look into
// a folder, the new journal of a run that starts) comes from a fixed reserve
// that the lessons take turns at (FileTickets), so that every lesson can still write its result file at the
// same moment (as when the server stops) and a flood of connections never
// costs a student's result.
struct DescriptorBudget {
  std::size_t limit = 0;
  // Open already, and kept aside for the program's own files, the lessons' turns at the files and their journals.
  std::size_t reserved = 0;
  std::size_t connections = 0;
  std::size_t lessons = 0;
  // The lessons' journals kept open at once; the others open theirs for each write.
  std::size_t journals = 0;
};

// Kept aside whatever comes: the signals' own, the setting, token and state
// files, the report's reading of the scores folder, the journals' syncing, a
// file a lesson's turn opens and closes again, and the few connections that are
// being closed to make room for new ones.
inline constexpr std::size_t programReserve = 64;
// Each thread's event loop: its epoll, its wake-up and its timer.
inline constexpr std::size_t reservePerThread = 3;
// Beyond its lessons' own pages, the connections a classroom needs at least:
// the other pages' files, the teacher's page and wall.
inline constexpr std::size_t sparePages = 16;
// And one lesson in this many may have its page come back while its old
// connection is still open (a network that dropped for a moment), ahead of the journals kept open.
inline constexpr std::size_t lessonsPerPageComingBack = 20;

// Raises the soft limit of open files to the hard one; the limit then in force.
std::size_t raiseDescriptorLimit();
// The descriptors this process has open now.
std::size_t openDescriptors();
// What `limit` allows with `open` already open, `threads` event loops to come
// and up to `maxLessons` lessons: first each lesson its page, then room for
// pages coming back, then as many of their journals kept open as fit, then the rest to connections. Fewer lessons
// than asked when the limit holds no more (none when it holds none).
DescriptorBudget budgetFor(std::size_t limit, std::size_t open, std::size_t maxLessons, std::size_t threads = 1);

}  // namespace serve
