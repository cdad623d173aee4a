#include "ops/tyre_ops.h"

#include "ops/primitives.h"
#include "ops/trig.h"
#include "util/num.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

#include <fmt/format.h>

namespace morvane::ops {
namespace {

// The position at radius r, angle `angle` (radians) and height z.
glm::vec3 ring_point(float r, float angle, float z) {
  const SinCos sc = sin_cos(angle);
  return {r * sc.cos, r * sc.sin, z};
}

// A point of the wheel's cross-section: radius and height.
struct Section {
  float r;
  float z;
};

constexpr uint64_t kWheelQuadsPerSide = 9;
constexpr uint64_t kBlockVertices = 24;
constexpr uint64_t kBlockTriangles = 38;

// Blocks rise from the floor over this much of a turn behind the reveal
// front; a block that has risen no more than kMinRise is left out.
constexpr float kRiseSpan = 0.045f;
constexpr float kMinRise = 0.02f;

// The tread chart of one row: taper, crown and growth as functions of the
// across-tread coordinate v.
struct Row {
  const Tread& op;
  float vc;    // the row's centre
  float side;  // -1 towards v = 0 (the +Z edge), +1 towards v = 1
  float rise;  // 0 (on the floor) .. 1 (full height)

  float taper(float v) const { return 1.0f + side * op.taper * (v - vc) / op.block_h; }
  static float crown(float v) {
    const float s = (v - 0.5f) * 2.0f;
    return num::max(1.0f - s * s, 0.0f);
  }
  float floor_radius(float v) const { return op.r_floor + op.crown_f * crown(v); }
  float top_radius(float v) const { return op.r_top + op.crown_t * crown(v); }
  float grown_radius(float v) const {
    const float f = floor_radius(v);
    return f + rise * (top_radius(v) - f);
  }
  float height(float v) const { return op.hw * (1.0f - 2.0f * v); }
};

// How far the block centred at u = b has risen behind the reveal front.
float rise_of(float reveal, float b) {
  if (reveal >= 1.0f) return 1.0f;
  const float e = num::clamp((reveal - b) / kRiseSpan, 0.0f, 1.0f);
  return 1.0f - (1.0f - e) * (1.0f - e);
}

// The block's outline in the (u, v) chart: a rectangle 2 w2 wide and
// 2 block_h tall with its corners cut, narrowed by the taper.
std::array<glm::vec2, 8> block_outline(const Row& row, float b, float w2, float cu, float cv) {
  const float vlo = row.vc - row.op.block_h;
  const float vhi = row.vc + row.op.block_h;
  return {{
      {b - w2 * row.taper(vlo + cv), vlo + cv},
      {b + (cu - w2) * row.taper(vlo), vlo},
      {b + (w2 - cu) * row.taper(vlo), vlo},
      {b + w2 * row.taper(vlo + cv), vlo + cv},
      {b + w2 * row.taper(vhi - cv), vhi - cv},
      {b + (w2 - cu) * row.taper(vhi), vhi},
      {b + (cu - w2) * row.taper(vhi), vhi},
      {b - w2 * row.taper(vhi - cv), vhi - cv},
  }};
}

// One block: the top face shrunk towards the centre, the top edge ring just
// below the grown radius, and the foot ring sunk into the floor; then the
// top fan and, around the outline, the chamfer band and the side wall.
void push_block(Mesh& m, const Row& row, float b, const std::array<glm::vec2, 8>& outline) {
  const auto f0 = static_cast<uint32_t>(m.positions.size());
  for (const glm::vec2 p : outline) {
    const float u = p.x + (b - p.x) * 0.16f;
    const float v = p.y + 0.16f * (row.vc - p.y);
    m.vertex(ring_point(row.grown_radius(v), kTwoPi * u, row.height(v)));
  }
  for (const glm::vec2 p : outline)
    m.vertex(ring_point(row.grown_radius(p.y) - 0.05f * row.rise, kTwoPi * p.x, row.height(p.y)));
  for (const glm::vec2 p : outline) m.vertex(ring_point(row.floor_radius(p.y) - 0.02f, kTwoPi * p.x, row.height(p.y)));

  const uint32_t mat = row.op.mat;
  m.fan(f0, 8, mat);
  for (uint32_t k = 0; k < 8; ++k) {
    const uint32_t k1 = (k + 1) % 8;
    const uint32_t t = f0 + k, t1 = f0 + k1;
    const uint32_t e = f0 + 8 + k, e1 = f0 + 8 + k1;
    const uint32_t o = f0 + 16 + k, o1 = f0 + 16 + k1;
    m.tris.push_back(Tri{t, e, e1, mat});
    m.tris.push_back(Tri{t, e1, t1, mat});
    m.tris.push_back(Tri{e, o, o1, mat});
    m.tris.push_back(Tri{e, o1, e1, mat});
  }
}

}  // namespace

Built wheel(const Wheel& op) {
  if (!std::isfinite(op.width) || op.width <= 0.0f)
    return fmt::format("Wheel: the width must be a positive number (it is {})", op.width);
  for (const auto& [name, value] : {std::pair{"r_outer", op.r_outer}, std::pair{"r_inner", op.r_inner},
                                    std::pair{"shoulder", op.shoulder}}) {
    if (!std::isfinite(value)) return fmt::format("Wheel: {} must be a finite number (it is {})", name, value);
  }
  const uint64_t sides = std::max<uint64_t>(op.sides, 3);
  const uint64_t quads = count_mul(sides, kWheelQuadsPerSide);
  const uint64_t vertices = count_mul(quads, 4);
  const uint64_t triangles = count_mul(quads, 2);
  if (auto err = check_size("Wheel", vertices, triangles)) return *err;

  const float hw = 0.5f * op.width;
  // The width is positive here, so the clamp's range is never empty.
  const float k = num::min(num::clamp(op.shoulder, 0.0f, 0.9f * hw), 0.9f * (op.r_outer - op.r_inner));
  const float a = hw - k;
  const std::array<Section, 10> q = {{
      {op.r_outer, -a},
      {op.r_outer, 0.0f},
      {op.r_outer, a},
      {op.r_outer - k, hw},
      {op.r_inner, hw},
      {op.r_inner, hw / 2.0f},
      {op.r_inner, -hw / 2.0f},
      {op.r_inner, -hw},
      {op.r_outer - k, -hw},
      {op.r_outer, -a},
  }};
  Mesh m;
  m.positions.reserve(vertices);
  m.uvs.reserve(vertices);
  m.tris.reserve(triangles);
  for (uint64_t n = 0; n < sides; ++n) {
    const float ta = theta(n, sides);
    const float tb = theta(n + 1, sides);
    for (std::size_t i = 0; i + 1 < q.size(); ++i) {
      const Section p0 = q[i], p1 = q[i + 1];
      m.quad(ring_point(p0.r, ta, p0.z), ring_point(p1.r, ta, p1.z), ring_point(p1.r, tb, p1.z),
             ring_point(p0.r, tb, p0.z), op.mat);
    }
  }
  return m;
}

Built tread(const Tread& op) {
  if (!(op.block_h > 0.0f))
    return fmt::format("Tread: block_h must be a positive number (it is {})", op.block_h);
  if (op.vcs.empty() || op.lugs == 0) return Mesh{};
  const uint64_t blocks = count_mul(op.vcs.size(), op.lugs);
  // Every block counted: a reveal below 1 only leaves some out.
  if (auto err = check_size("Tread", count_mul(blocks, kBlockVertices), count_mul(blocks, kBlockTriangles)))
    return *err;

  const float reveal = std::isfinite(op.reveal) ? op.reveal : 1.0f;
  const auto lugs = static_cast<float>(op.lugs);
  const float w2 = 0.5f * op.block_w / lugs;
  const float cu = op.chamfer * w2;
  const float cv = op.chamfer * op.block_h;
  Mesh m;
  for (std::size_t j = 0; j < op.vcs.size(); ++j) {
    const float vc = op.vcs[j];
    const float stagger = j % 2 == 1 ? 0.5f : 0.0f;
    const float side = vc < 0.5f ? -1.0f : 1.0f;
    for (uint32_t i = 0; i < op.lugs; ++i) {
      const float b = (static_cast<float>(i) + stagger) / lugs;
      const float rise = rise_of(reveal, b);
      if (rise <= kMinRise) continue;
      const Row row{op, vc, side, rise};
      push_block(m, row, b, block_outline(row, b, w2, cu, cv));
    }
  }
  return m;
}

}  // namespace morvane::ops
