/*
 * Linear congruential steps modulo 2^32, scaled to stay below 1.
 */
#include "console/random_source.h"

namespace console {

double RandomSource::next() {
  state_ = state_ * 134775813u + 1u;
  return static_cast<double>(state_ >> 1) / 2147483648.0;
}

}  // namespace console
