/*
 * Forwards each trigonometry call of the op graph, unchanged, to the float overloads of the cmath
 * functions.
 */
#include "ops/trig.h"

#include <cmath>

namespace morvane::ops {

SinCos sin_cos(float radians) { return {std::sin(radians), std::cos(radians)}; }

float sin(float radians) { return std::sin(radians); }

float cos(float radians) { return std::cos(radians); }

float atan2(float y, float x) { return std::atan2(y, x); }

}  // namespace morvane::ops
