/*
 * Turns a film frame's index into the camera's yaw and dolly distance and the subject's spin and
 * roll, and rotates a model's vertices by a roll angle. arc_frame derives t from the index, eases
 * it with smoother for yaw, distance and roll, and takes every knob from one ArcKnobs that
 * from_env reads before the frames are made.
 */
#include "hero/arc.h"

#include <cmath>
#include <numbers>

#include "util/env.h"
#include "util/num.h"

namespace morvane::hero {
namespace {

glm::vec3 about_z(glm::vec3 v, float c, float s) { return {v.x * c - v.y * s, v.x * s + v.y * c, v.z}; }

}  // namespace

float smoother(float x) { return x * x * x * (x * (6.0f * x - 15.0f) + 10.0f); }

float spin_yaw(float t, float base_deg) {
  const float arc = env::finite_f32_or("HERO_ARC_DEG", 34.0f);
  return base_deg + smoother(num::clamp(t, 0.0f, 1.0f)) * arc;
}

ArcKnobs ArcKnobs::from_env(float distance) {
  ArcKnobs k;
  k.roll_deg = env::finite_f32_or("HERO_ROLL", k.roll_deg);
  k.roll_start = env::finite_f32_or("HERO_ROLL_START", k.roll_start);
  k.roll_end = env::finite_f32_or("HERO_ROLL_END", k.roll_end);
  k.dist_end = env::finite_f32_or("HERO_DIST_END", distance);
  k.turns = env::finite_f32_or("HERO_SPIN_TURNS", k.turns);
  return k;
}

ArcFrame arc_frame(uint32_t i, uint32_t n, float base_yaw_deg, float distance, const ArcKnobs& knobs) {
  ArcFrame f;
  // Example: frame 9 of 10 gives t = 9 / 9 = 1, so the last frame always ends the arc.
  f.t = n < 2 ? 0.0f : static_cast<float>(static_cast<double>(i) / static_cast<double>(n - 1));
  f.yaw_deg = spin_yaw(f.t, base_yaw_deg);
  f.distance = distance + smoother(num::min(f.t, 1.0f)) * (knobs.dist_end - distance);
  f.spin = 2.0f * std::numbers::pi_v<float> * knobs.turns * f.t;
  if (knobs.roll_deg != 0.0f) {
    // The span is at least 0.001, so a roll_end at or before roll_start gives a near-instant roll
    // instead of a zero or negative divisor.
    const float span = num::max(knobs.roll_end, knobs.roll_start + 0.001f) - knobs.roll_start;
    const float u = num::clamp((f.t - knobs.roll_start) / span, 0.0f, 1.0f);
    f.roll = knobs.roll_deg * std::numbers::pi_v<float> / 180.0f * smoother(u);
  }
  return f;
}

void roll(import::Imported& model, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  for (glm::vec3& p : model.positions) p = about_z(p, c, s);
  // The normals turn with the surface, or the shading would stay behind.
  for (glm::vec3& n : model.normals) n = about_z(n, c, s);
}

}  // namespace morvane::hero
