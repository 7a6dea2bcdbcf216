/*
 * Raises the process's limit on open files, counts those in use and divides the rest between
 * lessons, journals and connections. The subtractions are guarded, so a small limit gives zeros
 * instead of a wrapped unsigned count.
 */
#include "serve/net/descriptor_budget.h"

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>

#include "serve/lessons/file_tickets.h"

namespace serve {

std::size_t raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // If the raise is refused, the old soft limit stays and is returned.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(limit.rlim_cur);
}

std::size_t openDescriptors() {
  std::error_code error;
  std::size_t open = 0;
  for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
       entry.increment(error))
    ++open;
  // Less the one that lists them.
  return open > 0 ? open - 1 : 0;
}

DescriptorBudget budgetFor(std::size_t limit, std::size_t open, std::size_t maxLessons, std::size_t threads) {
  DescriptorBudget budget{.limit = limit};
  const std::size_t fixed =
      open + programReserve + reservePerThread * threads + fileTickets * descriptorsPerTicket + runStartTickets;
  const std::size_t free = limit > fixed + sparePages ? limit - fixed - sparePages : 0;
  budget.lessons = std::min(maxLessons, free);
  // With 150 free and 100 lessons asked for, 5 are set aside here and 45 journals stay open;
  // connections then get 121: the 100 pages, these 5 and the 16 spare.
  const std::size_t comingBack = std::min(budget.lessons / lessonsPerPageComingBack, free - budget.lessons);
  budget.journals = std::min(budget.lessons, free - budget.lessons - comingBack);
  budget.reserved = fixed + budget.journals;
  budget.connections = limit > budget.reserved ? limit - budget.reserved : 0;
  return budget;
}

}  // namespace serve
