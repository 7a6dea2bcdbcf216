#include "bonus/target_game.h"

// Placeholder until the screen is built.
namespace bonus {

void targetGame(frame::Lesson&) {}

}  // namespace bonus
