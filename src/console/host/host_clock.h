#pragma once

#include "console/backend.h"

namespace console {

// The host's own date and time, as every display but the headless one gives
// it to the lesson.
class HostWallClock final : public WallClock {
 public:
  LocalTime localTime() override;
};

}  // namespace console
