#include "gem/gem_noise.h"

#include <cmath>

#include "util/num.h"

namespace morvane::gem {
namespace {

uint32_t mix(uint32_t h) {
  h ^= h >> 13;
  h *= 1274126177u;
  return h ^ (h >> 16);
}

// The value at lattice corner (i, j, k) in [-1, 1].
float corner(uint32_t i, uint32_t j, uint32_t k, uint32_t seed) {
  const uint32_t h = mix((i * 374761393u) ^ (j * 668265263u) ^ (k * 2147483647u) ^ (seed * 973u));
  return 2.0f * static_cast<float>(h) * 0x1p-32f - 1.0f;
}

float smooth(float f) { return f * f * (3.0f - 2.0f * f); }

}  // namespace

float vnoise(glm::vec3 p, uint32_t seed) {
  const glm::vec3 fl{std::floor(p.x), std::floor(p.y), std::floor(p.z)};
  // Lattice coordinates as 32-bit integers (saturated far out), hashed as
  // their two's-complement bits.
  const auto x0 = static_cast<uint32_t>(num::saturate_cast<int32_t>(fl.x));
  const auto y0 = static_cast<uint32_t>(num::saturate_cast<int32_t>(fl.y));
  const auto z0 = static_cast<uint32_t>(num::saturate_cast<int32_t>(fl.z));
  const float wx = smooth(p.x - fl.x), wy = smooth(p.y - fl.y), wz = smooth(p.z - fl.z);
  // Per axis the near corner weighs 1 - w and the far corner w.
  const float ax[2] = {1.0f - wx, wx}, ay[2] = {1.0f - wy, wy}, az[2] = {1.0f - wz, wz};
  float sum = 0.0f;
  for (uint32_t dz = 0; dz < 2; ++dz)
    for (uint32_t dy = 0; dy < 2; ++dy)
      for (uint32_t dx = 0; dx < 2; ++dx)
        sum += corner(x0 + dx, y0 + dy, z0 + dz, seed) * (ax[dx] * ay[dy] * az[dz]);
  return sum;
}

float fbm(glm::vec3 q, uint32_t seed) {
  return 0.5f * vnoise(q, seed) + 0.25f * vnoise(2.17f * q, seed + 131u) +
         0.125f * vnoise(4.7089005f * q, seed + 262u) + 0.0625f * vnoise(10.218314f * q, seed + 393u);
}

}  // namespace morvane::gem
