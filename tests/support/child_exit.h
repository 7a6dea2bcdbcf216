#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace velmora_test {

// The exit status of the child `pid` (128 + the signal for a killed one) once
// it ends within `timeout`, waited for on its pidfd rather than looked at now
// and then; nothing when it still runs.
std::optional<int> waitForChildExit(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace velmora_test
