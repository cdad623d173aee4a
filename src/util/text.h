// Text forms of numbers that files written by the program rely on.
#pragma once

#include <string>

namespace morvane::text {

// The shortest decimal text that reads back to the same f32, never with an
// exponent: 1000000000, 0.0016, 0.38397244, -0, inf, NaN as "NaN".
std::string shortest(float v);

// The same for f64 (double-precision widening of an f32, for JSON output).
std::string shortest(double v);

}  // namespace morvane::text
