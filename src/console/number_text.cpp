/*
 * Widens the value to long long first, so that even the lowest int has a magnitude, then puts "-"
 * or a blank before the digits.
 */
#include "console/number_text.h"

#include <cstdlib>

namespace console {

std::string numberToText(int value) {
  const long long magnitude = std::llabs(static_cast<long long>(value));
  return (value < 0 ? "-" : " ") + std::to_string(magnitude);
}

std::string numberText(int value) { return numberToText(value) + " "; }

}  // namespace console
