/*
 * Builds the jelly as one triangle mesh: a lathed, fluted body closed by a flat base, plus an
 * optional cherry sphere and stem, handed to gem::assemble_smooth. generate_build takes size and
 * flute knobs from the scene's params and takes how much is built from a Stage. profile_sample
 * interpolates the body's silhouette from the control table. build_stage maps film time to a Stage
 * plus a drop height carried in params.spin, and loop_stage maps loop phase to a Stage whose
 * squish comes from wobble.
 */
#include "jelly/jelly.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <glm/geometric.hpp>

#include "scene/studios.h"
#include "util/num.h"

namespace morvane::jelly {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// (radius, height, flute weight), base to top.
constexpr std::array<std::array<float, 3>, 9> kControl{{
    {0.96f, 0.0f, 0.0f}, {1.0f, 0.06f, 0.6f}, {0.98f, 0.25f, 1.0f}, {0.94f, 0.48f, 1.0f}, {0.86f, 0.65f, 0.8f},
    {0.74f, 0.8f, 0.3f}, {0.58f, 0.91f, 0.0f}, {0.34f, 0.975f, 0.0f}, {0.0f, 1.0f, 0.0f},
}};

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

float catmull_rom(float p0, float p1, float p2, float p3, float f) {
  return 0.5f * (2.0f * p1 + (p2 - p0) * f + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * f * f +
                 (3.0f * p1 - p0 - 3.0f * p2 + p3) * f * f * f);
}

std::array<float, 3> profile_sample(uint32_t m) {
  // The 44 samples span u = 0 to 8 over eight segments between the nine control points. m = 43
  // lands on segment 7 at f = 1, where Catmull-Rom returns p2, the apex with radius 0 and height
  // 1.
  const float u = 8.0f * static_cast<float>(m) / 43.0f;
  const uint32_t s = std::min<uint32_t>(static_cast<uint32_t>(u), 7);
  const float f = u - static_cast<float>(s);
  // At either end the missing outer neighbour is the first or last control point repeated.
  const auto& p0 = kControl[std::max<uint32_t>(s, 1) - 1];
  const auto& p1 = kControl[s];
  const auto& p2 = kControl[s + 1];
  const auto& p3 = kControl[std::min<uint32_t>(s, 6) + 2];
  std::array<float, 3> out{};
  for (size_t c = 0; c < 3; ++c) out[c] = catmull_rom(p0[c], p1[c], p2[c], p3[c], f);
  // The spline can overshoot between points, so the flute weight is held in [0, 1].
  out[2] = std::clamp(out[2], 0.0f, 1.0f);
  return out;
}

float smootherstep(float x) {
  const float c = num::clamp(x, 0.0f, 1.0f);
  return c * c * c * (c * (6.0f * c - 15.0f) + 10.0f);
}

}  // namespace

std::variant<gem::GemMesh, std::string> generate_build(const scene::GemScene& scene, Stage stage) {
  const scene::Params& p = scene.params;
  const float height = finite_or_zero(p.height);
  const float hs = 0.72f * height, rs = 0.46f * height;
  const float lobes = static_cast<float>(p.cuts > 3 ? p.cuts : 3);
  const float depth = num::clamp(finite_or_zero(p.cut_min), 0.0f, 0.3f);
  const float arc = num::clamp(finite_or_zero(stage.arc), 0.02f, 1.0f);
  const float ridges = finite_or_zero(stage.ridges), cherry = finite_or_zero(stage.cherry);
  const float squish = finite_or_zero(stage.squish), lean = finite_or_zero(stage.lean);
  const float spin = finite_or_zero(p.spin);

  constexpr uint32_t ring = kSteps + 1;
  std::vector<glm::vec4> verts;
  std::vector<glm::uvec4> tris;
  verts.reserve(kProfileSamples * ring + 1 + 29 * 49 + 11 * 11);
  for (uint32_t m = 0; m < kProfileSamples; ++m) {
    const auto [r, y, w] = profile_sample(m);
    const float yc = std::clamp(y, 0.0f, 1.0f);
    const float sy = yc * yc * (3.0f - 2.0f * yc);
    // q scales the height, and dividing the radius by sqrt(q) keeps radius squared times height
    // unchanged, so the body bulges as it squashes. The 0.05 floor stops a large squish from
    // flattening it to nothing or below.
    const float q = num::max(1.0f - squish * sy, 0.05f);
    const float g = depth * ridges * w;
    for (uint32_t k = 0; k < ring; ++k) {
      // k = 0 and k = kSteps sit at phi = pi/2 minus and plus arc * pi. The built part is centred
      // on +Z, since z = radius sin phi, and at arc = 1 both ends meet as the duplicated seam.
      const float phi = arc * (static_cast<float>(k) / static_cast<float>(kSteps) - 0.5f) * 2.0f * kPi + kPi / 2.0f;
      // Where cos(lobes phi) = 1 the radius loses the whole fraction g, and where it is -1 it
      // loses nothing. Example: depth 0.3, ridges 1, w 1 give 0.7 to 1.0 of the profile radius.
      const float radius = rs * r * (1.0f - g * (0.5f * std::cos(lobes * phi) + 0.5f)) / std::sqrt(q);
      verts.emplace_back(rs * lean * sy + radius * std::cos(phi), hs * y * q, radius * std::sin(phi), 0.0f);
    }
  }
  for (uint32_t i = 0; i + 1 < kProfileSamples; ++i)
    for (uint32_t k = 0; k < kSteps; ++k) {
      const uint32_t a = ring * i + k, b = ring * (i + 1) + k;
      tris.emplace_back(a, b, a + 1, 0);
      tris.emplace_back(a + 1, b, b + 1, 0);
    }
  const uint32_t centre = static_cast<uint32_t>(verts.size());
  verts.emplace_back(0.0f, 0.0f, 0.0f, 0.0f);
  // Profile sample 0 has height 0, so the fan from the centre at the origin closes the base ring.
  for (uint32_t k = 0; k < kSteps; ++k) tris.emplace_back(centre, k, k + 1, 0);

  if (p.trigons != 0 && cherry > 0.01f) {
    const float rc = 0.2f * rs * cherry;
    const float cx = rs * lean;
    // At y = 1, q is 1 - squish, so hs * (1 - squish) is the body's top and the cherry rests on
    // it. params.spin lifts the cherry by 2.2 rs per unit; this is the build film's drop.
    const float cy = 0.72f * rc + hs * (1.0f - squish) + 2.2f * rs * spin;
    const uint32_t first = static_cast<uint32_t>(verts.size());
    for (uint32_t i = 0; i <= 28; ++i)
      for (uint32_t j = 0; j <= 48; ++j) {
        const float phi = kPi * static_cast<float>(i) / 28.0f - kPi / 2.0f;
        const float lam = 2.0f * kPi * static_cast<float>(j) / 48.0f;
        // Only the upper half is dimpled: at the top pole sin(phi) = 1, so y shrinks to 0.86 rc.
        const float dimple = 1.0f - 0.14f * std::pow(num::max(std::sin(phi), 0.0f), 3.0f);
        verts.emplace_back(cx + rc * std::cos(phi) * std::cos(lam), cy + rc * std::sin(phi) * dimple,
                           rc * std::cos(phi) * std::sin(lam), 0.0f);
      }
    for (uint32_t i = 0; i < 28; ++i)
      for (uint32_t j = 0; j < 48; ++j) {
        const uint32_t a = first + 49 * i + j, b = a + 49;
        tris.emplace_back(a, b, a + 1, 27);
        tris.emplace_back(a + 1, b, b + 1, 27);
      }
    // The stem rises from the dimple and bends away.
    const uint32_t stem = static_cast<uint32_t>(verts.size());
    const glm::vec3 base(cx, cy + 0.86f * rc, 0.0f);
    for (uint32_t i = 0; i <= 10; ++i) {
      const float t = static_cast<float>(i) / 10.0f;
      // The bend grows with t squared, and because dir is normalised each ring lies 2.1 rc * t
      // from the base.
      const glm::vec3 dir = glm::normalize(glm::vec3(0.22f * t * t, 1.0f, -0.1f * t * t));
      const glm::vec3 c = base + dir * (2.1f * rc * t);
      const float r = (0.1f - 0.05f * t) * rc;
      for (uint32_t j = 0; j <= 10; ++j) {
        const float a = 2.0f * kPi * static_cast<float>(j % 10) / 10.0f;
        verts.emplace_back(c.x + r * std::cos(a), c.y, c.z + r * std::sin(a), 0.0f);
      }
    }
    for (uint32_t i = 0; i < 10; ++i)
      for (uint32_t j = 0; j < 10; ++j) {
        const uint32_t a = stem + 11 * i + j, b = a + 11;
        tris.emplace_back(a, b, a + 1, 28);
        tris.emplace_back(a + 1, b, b + 1, 28);
      }
  }
  return gem::assemble_smooth(std::move(verts), std::move(tris));
}

float wobble(float t, float wave) {
  // A wave of 0.04 or more gives the full amplitude; zero or negative gives none.
  const float w = num::clamp(25.0f * finite_or_zero(wave), 0.0f, 1.0f);
  const float tt = finite_or_zero(t);
  return (0.3f * std::sin(2.0f * kPi * tt) + 0.09f * std::sin(4.0f * kPi * tt + 0.9f)) * w;
}

Stage loop_stage(float t, float wave) { return {1.0f, 1.0f, 1.0f, wobble(t, wave), 0.0f}; }

scene::GemScene scene() { return scene::jelly_scene(); }

BuildFrame build_stage(float t) {
  const float c = num::clamp(t, 0.0f, 1.0f);
  BuildFrame f{scene::jelly_scene(), {}};
  // 0 - 0.45: the body sweeps round; 0.3 - 0.6: the flutes deepen;
  // 0.55 - 0.8: the cherry drops in from above; after 0.75 the jelly
  // settles with a decaying wobble and a slight lean.
  f.stage.arc = 0.02f + 0.98f * smootherstep(c / 0.45f);
  f.stage.ridges = smootherstep((c - 0.3f) / 0.3f);
  f.stage.cherry = c < 0.55f ? 0.0f : smootherstep((c - 0.55f) / 0.1f);
  // Holds at 0.6 until t = 0.55 and reaches 0 at t = 0.8, so the cherry falls after it has grown.
  f.scene.params.spin = 0.6f * (1.0f - smootherstep((c - 0.55f) / 0.25f));  // the drop height
  const float settle = num::max(c - 0.75f, 0.0f);
  // At t = 1, settle = 0.25 and decay = exp(-2.25), about 0.105. sin(38 settle) repeats every 2 pi
  // / 38, about 0.165 of t.
  const float decay = std::exp(-9.0f * settle);
  f.stage.squish = c < 0.75f ? 0.0f : 0.22f * decay * std::sin(settle * 38.0f);
  f.stage.lean = c < 0.75f ? 0.0f : 0.05f * decay * std::sin(settle * 38.0f + 1.1f);
  return f;
}

}  // namespace morvane::jelly
