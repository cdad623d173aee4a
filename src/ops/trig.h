// The op graph's trigonometry, in one place. Every op evaluates its angles
// through these f32 functions, so a change of how they are computed (for
// example to results that do not depend on the CPU's instruction set)
// changes every op at once.
#pragma once

namespace morvane::ops {

// 2pi rounded to f32, and degrees to radians as op files use them.
inline constexpr float kTwoPi = 6.2831855f;
inline constexpr float kRadiansPerDegree = 0.017453292f;

struct SinCos {
  float sin = 0;
  float cos = 0;
};

// sin and cos of one angle in radians, in f32.
SinCos sin_cos(float radians);
float sin(float radians);
float cos(float radians);

// The angle of (x, y) in radians, in (-pi, pi], in f32.
float atan2(float y, float x);

}  // namespace morvane::ops
