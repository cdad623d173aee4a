// Axis-aligned bounds of a point set, NaN coordinates ignored.
#pragma once

#include <glm/vec3.hpp>

#include <limits>
#include <span>

#include "util/num.h"

namespace morvane::box {

struct Box {
  glm::vec3 lo{std::numeric_limits<float>::infinity()};
  glm::vec3 hi{-std::numeric_limits<float>::infinity()};
};

// Empty input gives the inverted box (lo +inf, hi -inf).
inline Box bounds(std::span<const glm::vec3> points) {
  Box b;
  for (const glm::vec3& p : points) {
    for (int axis = 0; axis < 3; ++axis) {
      b.lo[axis] = num::min(b.lo[axis], p[axis]);
      b.hi[axis] = num::max(b.hi[axis], p[axis]);
    }
  }
  return b;
}

}  // namespace morvane::box
