#include "gltf/rotation.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace morvane::rotation {
namespace {

constexpr float kNearlyParallel = 0.9999999f;

glm::vec4 as_vec(glm::quat q) { return glm::vec4(q.x, q.y, q.z, q.w); }
glm::quat as_quat(glm::vec4 v) { return glm::quat(v.w, v.x, v.y, v.z); }

}  // namespace

float acos_approx(float x) {
  return std::sqrt(1.0f - x) *
         (1.5707963f +
          x * (-0.2145988f +
               x * (0.08897899f +
                    x * (-0.050174303f +
                         x * (0.03089188f + x * (-0.017088126f + x * (0.00667009f + x * (-0.0012624911f))))))));
}

glm::vec4 unit_or_identity(glm::vec4 q) {
  const float length = glm::length(q);
  if (!(length > 0.0f) || !std::isfinite(length)) return glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
  return q / length;
}

glm::quat unit_or_identity(glm::quat q) { return as_quat(unit_or_identity(as_vec(q))); }

glm::vec4 slerp(glm::vec4 a, glm::vec4 b, float u) {
  a = unit_or_identity(a);
  b = unit_or_identity(b);
  float d = glm::dot(a, b);
  // q and -q are the same orientation: take the short way round.
  if (d < 0.0f) {
    b = -b;
    d = -d;
  }
  if (d > kNearlyParallel) return unit_or_identity(a * (1.0f - u) + b * u);
  const float theta = acos_approx(d);
  return (a * std::sin((1.0f - u) * theta) + b * std::sin(u * theta)) / std::sin(theta);
}

glm::quat slerp(glm::quat a, glm::quat b, float u) { return as_quat(slerp(as_vec(a), as_vec(b), u)); }

// Branches on the largest of |x|, |y|, |z|, |w| so that the square root is
// taken of a number near its largest (no cancellation).
glm::quat of_matrix(const glm::mat3& m) {
  const glm::vec3 c0 = m[0], c1 = m[1], c2 = m[2];
  float x, y, z, w;
  if (c2.z <= 0.0f) {
    const float dif10 = c1.y - c0.x, omm22 = 1.0f - c2.z;
    if (dif10 <= 0.0f) {
      const float f = omm22 - dif10, inv = 0.5f / std::sqrt(f);
      x = f * inv, y = (c0.y + c1.x) * inv, z = (c0.z + c2.x) * inv, w = (c1.z - c2.y) * inv;
    } else {
      const float f = omm22 + dif10, inv = 0.5f / std::sqrt(f);
      x = (c0.y + c1.x) * inv, y = f * inv, z = (c1.z + c2.y) * inv, w = (c2.x - c0.z) * inv;
    }
  } else {
    const float sum10 = c1.y + c0.x, opm22 = 1.0f + c2.z;
    if (sum10 <= 0.0f) {
      const float f = opm22 - sum10, inv = 0.5f / std::sqrt(f);
      x = (c0.z + c2.x) * inv, y = (c1.z + c2.y) * inv, z = f * inv, w = (c0.y - c1.x) * inv;
    } else {
      const float f = opm22 + sum10, inv = 0.5f / std::sqrt(f);
      x = (c1.z - c2.y) * inv, y = (c2.x - c0.z) * inv, z = (c0.y - c1.x) * inv, w = f * inv;
    }
  }
  // q and -q are the same rotation; the one with w >= 0 is what files
  // usually store, so reports match the file.
  const glm::quat q = w < 0.0f ? glm::quat(0.0f - w, 0.0f - x, 0.0f - y, 0.0f - z) : glm::quat(w, x, y, z);
  const float length = glm::length(q);
  // A degenerate block (a zero scale) has no rotation to speak of.
  if (!(length > 0.0f) || !std::isfinite(length)) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  return q / length;
}

glm::quat about_axis(glm::vec3 axis, float angle) {
  const float half = angle * 0.5f;
  const float s = std::sin(half);
  return glm::quat(std::cos(half), axis.x * s, axis.y * s, axis.z * s);
}

glm::quat from_euler_xyz(glm::vec3 e) {
  return about_axis(glm::vec3(1, 0, 0), e.x) * about_axis(glm::vec3(0, 1, 0), e.y) *
         about_axis(glm::vec3(0, 0, 1), e.z);
}

glm::vec3 euler_xyz(glm::quat q) {
  // R = Rx(x) Ry(y) Rz(z) has r02 = sin y, r12 = -sin x cos y,
  // r22 = cos x cos y, r01 = -cos y sin z, r00 = cos y cos z.
  const glm::mat3 r = glm::mat3_cast(unit_or_identity(q));  // r[column][row]
  const float sy = std::clamp(r[2][0], -1.0f, 1.0f);
  const float y = std::asin(sy);
  if (std::fabs(sy) < 0.9999999f) return glm::vec3(std::atan2(-r[2][1], r[2][2]), y, std::atan2(-r[1][0], r[0][0]));
  // Gimbal lock: only x + z (or x - z) is defined; put it all on x, read
  // from the middle column (r11 = cos x, r21 = sin x when z = 0).
  return glm::vec3(std::atan2(r[1][2], r[1][1]), y, 0.0f);
}

float sign_free_distance(glm::vec4 a, glm::vec4 b) {
  float sum = 0.0f;
  for (int k = 0; k < 4; ++k) sum += std::min(std::fabs(a[k] - b[k]), std::fabs(a[k] + b[k]));
  return sum;
}

}  // namespace morvane::rotation
