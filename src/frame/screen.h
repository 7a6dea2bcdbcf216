#pragma once

namespace frame {

// The screens of the chain. A screen routine runs to its end and names the next.
enum class Screen {
  startUp,
  capsLockNotice,
  titleScreen,
  registration,
  directions,
  speedChoice,
  firstPass,
  reviewPass,
  stopScreen,
  teacherMenu,
  endOfRun,
};

}  // namespace frame
