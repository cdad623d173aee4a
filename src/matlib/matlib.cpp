#include "matlib/matlib.h"

#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "gem/icosphere.h"
#include "scene/glass.h"
#include "scene/studios.h"
#include "util/num.h"
#include "util/text.h"

namespace morvane::matlib {
namespace {

constexpr uint32_t kBallLevels = 5;
constexpr float kBallRadius = 0.95f;

// The emerald recipe's green body absorption.
constexpr scene::Vec3 kEmeraldAbsorb{1.9f, 0.3f, 0.95f};

// The preview's concrete: a neutral mid-grey tint, a texture tile small
// enough that the ball shows the scan's chips and pores, and the slab
// studio's bump.
constexpr scene::Vec3 kConcreteTint{0.6f, 0.6f, 0.6f};
constexpr float kConcreteTile = 0.45f;
constexpr float kConcreteTooth = 0.35f;
constexpr float kConcreteToothScale = 3.0f;

}  // namespace

std::optional<Material> find(std::string_view name) {
  for (const Material& m : kLibrary)
    if (m.name == name) return m;
  return std::nullopt;
}

std::string unknown_material_text(std::string_view name) {
  std::string out = fmt::format("unknown material '{}'. available:\n", text::escape_controls(name));
  for (const Material& m : kLibrary) out += fmt::format("  {} \u00b7 {}\n", m.name, m.description);
  return out;
}

scene::GemScene preview_scene(const Material& m) {
  scene::GemScene s = scene::sweep_scene();
  if (!m.glass.empty()) {
    if (auto glass = scene::glass_named(m.glass)) scene::set_glass(s, *glass);
    if (m.glass == "emerald") s.gem_absorb = kEmeraldAbsorb;
  }
  // Concrete takes its colour, tile and tooth from the set knobs, which the
  // carabiner studio leaves at zero (a black ball).
  if (m.id == static_cast<uint32_t>(gem::Material::Concrete)) {
    s.set.floor_tint = kConcreteTint;
    s.set.floor_rough = kConcreteTile;
    s.set.tooth = kConcreteTooth;
    s.set.tooth_scale = kConcreteToothScale;
  }
  return s;
}

std::variant<gem::GemMesh, std::string> preview_ball(const Material& m) {
  const gem::Icosphere ball = gem::icosphere(kBallLevels);
  constexpr float kTau = 2.0f * std::numbers::pi_v<float>;
  std::vector<glm::vec4> verts, norms;
  verts.reserve(ball.positions.size());
  norms.reserve(ball.positions.size());
  glm::vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
  for (const glm::vec3& n : ball.positions) {
    const glm::vec3 p = n * kBallRadius;
    float u = 0.5f + std::atan2(n.z, n.x) / kTau;
    if (u >= 1.0f) u = 0.0f;
    const float v = std::acos(num::clamp(n.y, -1.0f, 1.0f)) * kBallRadius;
    verts.emplace_back(p, u);
    norms.emplace_back(n, v);
    lo = {num::min(lo.x, p.x), num::min(lo.y, p.y), num::min(lo.z, p.z)};
    hi = {num::max(hi.x, p.x), num::max(hi.y, p.y), num::max(hi.z, p.z)};
  }
  std::vector<glm::uvec4> tris;
  tris.reserve(ball.tris.size());
  for (const auto& t : ball.tris) tris.push_back({t[0], t[1], t[2], m.id});
  return gem::assemble(std::move(verts), std::move(norms), std::move(tris), {}, lo, hi);
}

}  // namespace morvane::matlib
