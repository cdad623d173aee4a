// The gem generator's randomness: one seeded 32-bit PCG stream for every
// decision, and value noise for the surface, a pure function of position
// and seed.
#pragma once

#include <cstdint>

#include <glm/vec3.hpp>

namespace morvane::gem {

// A PCG variant with a 32-bit state. Draws are consumed strictly in the
// generator's fixed order; that order is what makes a seed reproduce a stone.
class Pcg {
 public:
  explicit Pcg(uint32_t seed) : state_(seed * kMul + kInc) {}

  // Advances the state and returns the permuted output.
  uint32_t next() {
    state_ = state_ * kMul + kInc;
    const uint32_t x = ((state_ >> ((state_ >> 28) + 4)) ^ state_) * 277803737u;
    return x ^ (x >> 22);
  }

  // f32(draw) x 2^-32. (A draw near 2^32 rounds up to 1.0 in f32.)
  float uniform() { return static_cast<float>(next()) * 0x1p-32f; }

 private:
  static constexpr uint32_t kMul = 747796405u;
  static constexpr uint32_t kInc = 2891336453u;
  uint32_t state_;
};

// Trilinear value noise in [-1, 1] over the integer lattice, with smooth
// (3t^2 - 2t^3) weights and a hashed value per corner.
float vnoise(glm::vec3 p, uint32_t seed);

// Four octaves of vnoise, each with its own seed offset.
float fbm(glm::vec3 q, uint32_t seed);

}  // namespace morvane::gem
