#pragma once

#include "frame/lesson.h"

namespace bonus {

void targetGame(frame::Lesson& lesson);

}  // namespace bonus
