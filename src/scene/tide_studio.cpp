/*
 * Turns a loop time into the tide studio: tide_phase folds any time into [0, 1), tide_conveyor
 * maps the phase to six card poses, tide_card_frame turns a pose into its print's origin and two
 * edges, and tide_scene sets camera, lights, floor and grade and writes frames only for cards
 * bright enough to show. place and turn apply a pose's scale and yaw to points and to edges in the
 * same way.
 */
#include "scene/tide_studio.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "scene/glass.h"
#include "scene/studios.h"

namespace morvane::scene {
namespace {

// Card-space point to world: position + R(yaw) * (scale * p).
Vec3 place(const CardPose& pose, Vec3 p) {
  // Scales first, then turns about +Y with x' = c x + s z and z' = c z - s x.
  const float c = std::cos(pose.yaw), s = std::sin(pose.yaw);
  const Vec3 g{pose.scale * p.x, pose.scale * p.y, pose.scale * p.z};
  return {pose.position.x + (c * g.x + s * g.z), pose.position.y + g.y, pose.position.z + (c * g.z - s * g.x)};
}

Vec3 turn(const CardPose& pose, Vec3 d) {
  const float c = std::cos(pose.yaw), s = std::sin(pose.yaw);
  return {c * d.x + s * d.z, d.y, c * d.z - s * d.x};
}

// w is 1/|d|^2; a 2.55-long edge gives w = 1/6.5025, about 0.1538.
Vec4 edge(Vec3 d) {
  const float len2 = d.x * d.x + d.y * d.y + d.z * d.z;
  return {d.x, d.y, d.z, 1.0f / len2};
}

}  // namespace

float tide_phase(float t) {
  if (!std::isfinite(t)) return 0.0f;
  // t - floor(t), not fmod: a negative time must land on the same place in
  // the loop as t + 1.
  const float f = t - std::floor(t);
  return f < 1.0f ? f : 0.0f;  // a tiny negative t rounds up to 1
}

std::array<CardPose, kTideCards> tide_conveyor(float t_in) {
  const float t = tide_phase(t_in);
  const float hover = 0.02f * std::sin(2.0f * std::numbers::pi_v<float> * t);
  const float n = std::trunc(6.0f * t);
  // The queue eases one place forward over the first 58% of each sixth.
  const float g = std::clamp((6.0f * t - n) / 0.58f, 0.0f, 1.0f) - 1.0f;
  const float step = n + 1.0f + 1.25f * g * g + 2.25f * g * g * g;

  std::array<CardPose, kTideCards> poses{};
  for (std::size_t k = 0; k < kTideCards; ++k) {
    // At t = 0 (step 0): card 0 has p = 0 (front, fully visible), card 1 p = -1 (unseen), card 5 p
    // = 1, card 4 p = 2, card 3 p = 3 (slid off) and card 2 p = 4 (parked).
    float slot = std::fmod(step - static_cast<float>(k) + 1.0f, 6.0f);
    // fmod keeps the sign of step - k + 1, so a negative result is lifted into [0, 6).
    if (slot < 0.0f) slot += 6.0f;
    const float p = slot - 1.0f;  // in [-1, 5)
    const float q = std::clamp(p, 0.0f, 2.0f);
    CardPose& pose = poses[k];
    float visible = 0.0f;
    if (p <= 0.0f) {  // arriving from the front
      const float a = std::clamp(p + 1.0f, 0.0f, 1.0f);
      pose.position = {0.0f, 0.67f + hover + 0.04f, 3.5f * (1.0f - a)};
      visible = a;
    } else if (p <= 2.0f) {  // stepping back row by row
      pose.position = {0.0f, 0.67f + hover + 0.02f * (2.0f - p), -1.05f * p};
      visible = 1.0f;
    } else if (p <= 3.0f) {  // sliding off to the side
      const float b = p - 2.0f;
      pose.position = {-7.0f * (b * b * (3.0f - 2.0f * b)), 0.67f + hover, -2.1f};
      visible = 1.0f - b;
    } else {
      pose.position = {-7.0f, 0.67f + hover, -2.1f};
    }
    pose.yaw = 0.0f;
    // Two rows back (q = 2) gives scale 0.9025 and dimming 0.7396.
    pose.scale = std::pow(0.95f, q);
    pose.brightness = std::pow(0.86f, q) * visible;
  }
  return poses;
}

CardFrame tide_card_frame(const CardPose& pose) {
  const Vec3 o = place(pose, {-1.275f, 0.1f, -0.44625f});
  return {
      {o.x, o.y, o.z, 3.4f},
      edge(turn(pose, {2.55f * pose.scale, 0.0f, 0.0f})),
      edge(turn(pose, {0.0f, 0.0f, 0.8925f * pose.scale})),
  };
}

GemScene tide_scene(float t) {
  GemScene s;
  set_glass(s, *glass_named("N-BK7"));
  s.camera.target = {0.0f, 0.6f, -1.0f};
  s.camera.distance = 12.6f;
  s.camera.yaw = 1.0f;
  s.camera.pitch = 0.5f;
  s.camera.fov_y = 0.3f;
  s.aperture = 0.11f;
  s.focus = focus_on(s.camera, {0.0f, 0.67f, -1.05f});
  const Vec3 aim{0.0f, 0.67f, -1.0f};
  s.lights[0] = {{0.5f, 13.0f, 3.5f}, aim, 12.0f, 8.0f, {1.55f, 1.66f, 1.98f}};
  s.lights[1] = {{0.6f, 2.6f, 8.5f}, aim, 6.0f, 5.0f, {0.34f, 0.39f, 0.48f}};
  s.lights[2] = {{6.0f, 4.5f, -6.0f}, aim, 3.0f, 3.0f, {1.05f, 1.2f, 1.5f}};
  s.lights[3] = {{-4.8f, 3.2f, -4.2f}, aim, 3.4f, 3.0f, {0.5f, 1.35f, 4.6f}};
  s.floor_y = 0.0f;
  s.floor_gloss = 2200.0f;
  s.floor_albedo = 0.012f;
  s.exposure = 1.12f;
  s.env_tint = {0.018f, 0.021f, 0.045f};
  s.back_lo = {0.004f, 0.006f, 0.013f};
  s.back_hi = {0.014f, 0.019f, 0.038f};
  s.back_pow = 2.2f;
  s.grade_wb = {1.0f, 1.0f, 1.04f};
  s.grade_sat = 0.82f;
  s.grade_black = 0.045f;
  s.grade_vignette = 0.16f;
  s.grade_grain = 0.05f;
  s.grade_warm = 0.16f;
  s.render.bloom = 0.05f;

  const auto poses = tide_conveyor(t);
  for (std::size_t k = 0; k < kTideCards; ++k) {
    const float v = poses[k].brightness;
    if (v < kTideMinBrightness) continue;  // the slot stays zero: no print
    const CardFrame f = tide_card_frame(poses[k]);
    s.card_o[k] = f.o;
    // The gain is 3.4 times brightness: a card two rows back gets 3.4 * 0.7396, about 2.51.
    s.card_o[k].w = 3.4f * v;
    s.card_u[k] = f.u;
    s.card_v[k] = f.v;
  }
  return s;
}

}  // namespace morvane::scene
