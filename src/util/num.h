// Numeric helpers with the semantics the renderer relies on everywhere:
// min/max that ignore NaN, float-to-integer conversions that saturate, and
// rounding half away from zero. C++'s own operators differ on each point.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace morvane::num {

// Like fminf/fmaxf: a NaN operand is ignored; two NaNs give NaN.
inline float min(float a, float b) { return std::fmin(a, b); }
inline float max(float a, float b) { return std::fmax(a, b); }
inline double min(double a, double b) { return std::fmin(a, b); }
inline double max(double a, double b) { return std::fmax(a, b); }

// Clamp that ignores a NaN bound and maps a NaN value to lo.
inline float clamp(float v, float lo, float hi) {
  if (std::isnan(v)) return lo;
  return min(max(v, lo), hi);
}

// Saturating conversion: NaN becomes 0, out-of-range values the nearest
// representable integer, the fraction is truncated toward zero.
template <std::integral I, std::floating_point F>
I saturate_cast(F v) {
  if (std::isnan(v)) return 0;
  constexpr F lo = static_cast<F>(std::numeric_limits<I>::min());
  // The largest integer is not exactly representable in F for wide types;
  // compare against 2^bits (exact) instead of the rounded max.
  constexpr F hi_exclusive =
      static_cast<F>(std::numeric_limits<I>::max() / 2 + 1) * static_cast<F>(2);
  if (v <= lo) return std::numeric_limits<I>::min();
  if (v >= hi_exclusive) return std::numeric_limits<I>::max();
  return static_cast<I>(v);
}

// Round half away from zero (2.5 -> 3, -2.5 -> -3), saturating.
template <std::integral I, std::floating_point F>
I round_cast(F v) {
  return saturate_cast<I>(std::round(v));
}

// A sort key that is never NaN: NaN sorts as +infinity.
inline float sort_key(float v) { return std::isnan(v) ? std::numeric_limits<float>::infinity() : v; }

}  // namespace morvane::num
