#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "frame/lesson.h"
#include "frame/screen.h"

namespace setup {

// What registration keeps of a login name, and the sections a student may give.
inline constexpr std::size_t loginNameLength = 8;
inline constexpr std::array<std::string_view, 6> classSections = {"OPA", "OPB", "OPC", "OPD", "OPE", "OPF"};

frame::Screen registration(frame::Lesson& lesson);

}  // namespace setup
