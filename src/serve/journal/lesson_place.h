#pragma once

#include <string>

namespace serve {

// Where a lesson's page is: the seat its address names (or none) and where it connects from.
struct LessonPlace {
  std::string seat;
  std::string address;

  bool known() const { return !seat.empty() || !address.empty(); }
  friend bool operator==(const LessonPlace&, const LessonPlace&) = default;
};

}  // namespace serve
