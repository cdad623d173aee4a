/*
 * Builds the slab scene mesh: generate moves the recipe's gem stone by the stone knobs, appends
 * the slab body, refuses any non-finite vertex, recomputes area-weighted normals over the whole
 * mesh and hands it with its bounding box to gem::assemble. The body is a displaced top grid plus
 * four wall grids hanging from the top's border samples, all turned about +Y by the same Turn; the
 * noise of both comes from fbm2n seeded by params.seed.
 */
#include "slab/slab.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "gem/gem.h"
#include "util/env.h"
#include "util/log.h"
#include "util/num.h"

namespace morvane::slab {
namespace {

constexpr float kRadPerDeg = 0.017453292f;
constexpr uint32_t kConcrete = static_cast<uint32_t>(gem::Material::Concrete);

// The level of the displacement map the top treats as flat.
constexpr float kMapLevel = 0.85f;

float smooth(float t) { return t * t * (3.0f - 2.0f * t); }
float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Hashes a lattice corner to about [-1, 1]: h * 2 / 2^32 - 1 gives -1 for h = 0 and nearly 1 for
// the largest h.
float corner(uint32_t base, uint32_t i, uint32_t j) {
  uint32_t h = base ^ (i * 374761393u) ^ (j * 668265263u);
  h ^= h >> 13;
  h *= 1274126177u;
  h ^= h >> 16;
  return static_cast<float>(h) * (2.0f / 4294967296.0f) - 1.0f;
}

// Bilinear value noise of one octave at (x, y) in lattice units.
float value_noise(uint32_t base, float x, float y) {
  const float fx = std::floor(x), fy = std::floor(y);
  // Lattice coordinates wrap like the hash's own arithmetic.
  const uint32_t ix = static_cast<uint32_t>(num::saturate_cast<int32_t>(fx));
  const uint32_t iy = static_cast<uint32_t>(num::saturate_cast<int32_t>(fy));
  const float sx = smooth(x - fx), sy = smooth(y - fy);
  const float bottom = lerp(corner(base, ix, iy), corner(base, ix + 1, iy), sx);
  const float top = lerp(corner(base, ix, iy + 1), corner(base, ix + 1, iy + 1), sx);
  return lerp(bottom, top, sy);
}

// The slab's turn about +Y.
struct Turn {
  float c, s;
  // At 30 degrees (c about 0.866, s = 0.5) the point (1, 0) goes to (0.866, -0.5).
  explicit Turn(float deg) : c(std::cos(deg * kRadPerDeg)), s(std::sin(deg * kRadPerDeg)) {}
  glm::vec2 operator()(float x, float z) const { return {c * x + s * z, c * z - s * x}; }
};

float across(uint32_t i, const Knobs& k) {
  // Column 0 lies at -W and column 420 at +W; along maps row 0 to back_z and row 316 to front_z.
  return static_cast<float>(i) / static_cast<float>(kTopColumns) * 2.0f * k.half_width - k.half_width;
}
float along(uint32_t j, const Knobs& k) {
  return k.back_z + static_cast<float>(j) / static_cast<float>(kTopRows) * (k.front_z - k.back_z);
}

void add_top(gem::TriMesh& mesh, const Knobs& k, uint32_t seed, const LumaMap& map, const Turn& turn) {
  std::vector<glm::vec3> points;
  points.reserve(std::size_t{kTopColumns + 1} * (kTopRows + 1));
  for (uint32_t j = 0; j <= kTopRows; ++j) {
    const float z = along(j, k);
    for (uint32_t i = 0; i <= kTopColumns; ++i) {
      const float x = across(i, k);
      // d is the distance to the nearest border in unturned coordinates; with W = 3.7 and far from
      // the z borders, x = 3.6 gives d = 0.1 and a rolloff of 0.3 - sqrt(0.05), about 0.076.
      const float d = num::max(std::min({k.half_width - std::fabs(x), z - k.back_z, k.front_z - z}), 0.0f);
      const float ripple = fbm2n(seed ^ 9u, 0.7f * x, 0.7f * z);
      const glm::vec2 t = turn(x, z);
      // The map is sampled at turned coordinates, so its tiling is laid in world x and z; with
      // tile 0.15 one repeat spans about 6.67 units.
      const float m = map.sample(k.tile * t.x, k.tile * t.y);
      // A map value of 0.85 leaves the height alone; with depth 0.16 white raises it by 0.024 and
      // black lowers it by 0.136.
      points.emplace_back(t.x, 0.03f * ripple - edge_rolloff(d) + k.depth * (m - kMapLevel), t.y);
    }
  }
  grid(mesh, points, kTopColumns, kTopRows);
}

// One side wall hanging from a border polyline: from the noisy top edge
// down to y = -H, its roughness fading with depth.
void add_wall(gem::TriMesh& mesh, const std::vector<glm::vec2>& border, const Knobs& k, uint32_t seed,
              const Turn& turn) {
  std::vector<glm::vec3> points;
  points.reserve(border.size() * (kWallRows + 1));
  for (uint32_t j = 0; j <= kWallRows; ++j) {
    const float t = static_cast<float>(j) / static_cast<float>(kWallRows);
    for (const glm::vec2& b : border) {
      const float top = 0.03f * fbm2n(seed ^ 9u, 0.7f * b.x, 0.7f * b.y) - 0.02f;
      const float rough = 0.025f * fbm2n(seed ^ 5u, 1.7f * b.x + 20.0f, 4.0f * t + 1.7f * b.y);
      // At t = 0 the wall starts at rough + top just below the border; at t = 1 it reaches
      // -side_depth exactly, with the roughness fading linearly in between.
      const float y = (1.0f - t) * rough + top + t * (-k.side_depth - top);
      const glm::vec2 p = turn(b.x, b.y);
      points.emplace_back(p.x, y, p.y);
    }
  }
  // Each border sample is one column, so a border of 421 samples gives 420 cells per row.
  grid(mesh, points, static_cast<uint32_t>(border.size() - 1), kWallRows);
}

void add_walls(gem::TriMesh& mesh, const Knobs& k, uint32_t seed, const Turn& turn) {
  std::vector<glm::vec2> front, back, left, right;
  for (uint32_t i = 0; i <= kTopColumns; ++i) {
    front.emplace_back(across(i, k), k.front_z);
    back.emplace_back(across(i, k), k.back_z);
  }
  for (uint32_t j = 0; j <= kTopRows; ++j) {
    left.emplace_back(-k.half_width, along(j, k));
    right.emplace_back(k.half_width, along(j, k));
  }
  for (const auto* border : {&front, &back, &left, &right}) add_wall(mesh, *border, k, seed, turn);
}

// Area-weighted vertex normals: the sum of (b - a) x (c - a) over the
// triangles around each vertex, normalised (zero where they cancel).
std::vector<glm::vec4> vertex_normals(const gem::TriMesh& mesh) {
  std::vector<glm::vec3> sum(mesh.verts.size(), glm::vec3(0.0f));
  for (const glm::uvec4& t : mesh.tris) {
    const glm::vec3 a(mesh.verts[t.x]), b(mesh.verts[t.y]), c(mesh.verts[t.z]);
    // Unnormalised cross product: its length is twice the triangle's area, so larger triangles
    // weigh more in the sum.
    const glm::vec3 n = glm::cross(b - a, c - a);
    sum[t.x] += n;
    sum[t.y] += n;
    sum[t.z] += n;
  }
  std::vector<glm::vec4> out;
  out.reserve(sum.size());
  for (const glm::vec3& n : sum) {
    const float len = glm::length(n);
    out.emplace_back(len > 0.0f && std::isfinite(len) ? n / len : glm::vec3(0.0f), 0.0f);
  }
  return out;
}

bool all_finite(const std::vector<glm::vec4>& verts) {
  return std::all_of(verts.begin(), verts.end(), [](const glm::vec4& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
  });
}

}  // namespace

// Positional initialisation follows the field order of Knobs; reordering the fields would pair
// variables with the wrong members.
Knobs Knobs::from_env() {
  const Knobs d;
  auto knob = [](const char* name, float fallback) { return env::finite_f32_or(name, fallback); };
  return Knobs{knob("SLAB_STONE_X", d.stone_x), knob("SLAB_STONE_Y", d.stone_y), knob("SLAB_DROP", d.drop),
               knob("SLAB_STONE_Z", d.stone_z), knob("CONCRETE_TILE", d.tile),   knob("CONCRETE_DEPTH", d.depth),
               knob("SLAB_W", d.half_width),    knob("SLAB_FZ", d.front_z),      knob("SLAB_BZ", d.back_z),
               knob("SLAB_H", d.side_depth),    knob("SLAB_ROT", d.turn_deg)};
}

float fbm2n(uint32_t seed, float x, float y) {
  // Frequencies grow by 2.13 per octave and amplitudes halve; the amplitudes sum to 0.9375, which
  // bounds the output.
  constexpr float kFreq[] = {1.0f, 2.13f, 4.5369005f, 9.663599f};
  constexpr float kAmp[] = {0.5f, 0.25f, 0.125f, 0.0625f};
  const uint32_t l = seed * 2246822519u;
  float sum = 0.0f;
  for (uint32_t k = 0; k < 4; ++k) sum += kAmp[k] * value_noise(l - k * 1101547753u, kFreq[k] * x, kFreq[k] * y);
  return sum;
}

float edge_rolloff(float d) {
  // The negated test also sends a NaN distance to 0.
  if (!(d < kEdgeRadius)) return 0.0f;
  const float in = kEdgeRadius - d;
  // A quarter circle: d = 0 gives 0.3, d = 0.15 gives 0.3 - sqrt(0.0675), about 0.040, and d = 0.3
  // gives 0.
  return kEdgeRadius - std::sqrt(num::max(kEdgeRadius * kEdgeRadius - in * in, 0.0f));
}

void grid(gem::TriMesh& mesh, std::span<const glm::vec3> points, uint32_t n, uint32_t rows) {
  // Triangle indices start at the current vertex count, so several grids can be appended to one
  // mesh; points must hold (n + 1) * (rows + 1) entries row by row.
  const uint32_t base = static_cast<uint32_t>(mesh.verts.size());
  for (const glm::vec3& p : points) mesh.verts.emplace_back(p, 0.0f);
  auto v = [&](uint32_t j, uint32_t k) { return base + j * (n + 1) + k; };
  mesh.tris.reserve(mesh.tris.size() + std::size_t{2} * n * rows);
  for (uint32_t j = 0; j < rows; ++j)
    for (uint32_t k = 0; k < n; ++k) {
      // Both triangles of a cell share the diagonal from (j, k) to (j + 1, k + 1); w carries the
      // material.
      mesh.tris.emplace_back(v(j, k), v(j, k + 1), v(j + 1, k + 1), kConcrete);
      mesh.tris.emplace_back(v(j, k), v(j + 1, k + 1), v(j + 1, k), kConcrete);
    }
}

gem::TriMesh slab_body(const Knobs& knobs, uint32_t seed, const LumaMap& map) {
  gem::TriMesh mesh;
  const std::size_t top = std::size_t{kTopColumns + 1} * (kTopRows + 1);
  const std::size_t walls = std::size_t{2} * (kTopColumns + 1 + kTopRows + 1) * (kWallRows + 1);
  mesh.verts.reserve(top + walls);
  const Turn turn(knobs.turn_deg);
  add_top(mesh, knobs, seed, map, turn);
  add_walls(mesh, knobs, seed, turn);
  return mesh;
}

std::variant<gem::GemMesh, std::string> generate(const scene::GemScene& scene, const Knobs& knobs,
                                                 const LumaMap& map) {
  const uint32_t seed = scene.params.seed;
  gem::TriMesh mesh = gem::generate(scene.params).mesh;
  const glm::vec3 place{knobs.stone_x, knobs.stone_y + knobs.drop, knobs.stone_z};
  for (glm::vec4& v : mesh.verts) v = glm::vec4(glm::vec3(v) + place, v.w);

  gem::TriMesh body = slab_body(knobs, seed, map);
  const uint32_t offset = static_cast<uint32_t>(mesh.verts.size());
  mesh.verts.insert(mesh.verts.end(), body.verts.begin(), body.verts.end());
  mesh.tris.reserve(mesh.tris.size() + body.tris.size());
  for (const glm::uvec4& t : body.tris) mesh.tris.emplace_back(t.x + offset, t.y + offset, t.z + offset, t.w);
  if (!all_finite(mesh.verts))
    return std::string("slab: the stone and slab knobs give vertices that are not finite");

  glm::vec3 lo(std::numeric_limits<float>::infinity()), hi(-std::numeric_limits<float>::infinity());
  for (const glm::vec4& v : mesh.verts) {
    lo = glm::min(lo, glm::vec3(v));
    hi = glm::max(hi, glm::vec3(v));
  }
  std::vector<glm::vec4> norms = vertex_normals(mesh);
  // Cleared only after the bounding box and the normals, which read just x, y and z.
  for (glm::vec4& v : mesh.verts) v.w = 0.0f;  // no texture coordinates
  auto built = gem::assemble(std::move(mesh.verts), std::move(norms), std::move(mesh.tris), {}, lo, hi);
  if (const auto* m = std::get_if<gem::GemMesh>(&built))
    log::get("morvane::slab")
        ->info("slab: {} verts, {} tris, {} bvh nodes (seed {})", m->verts.size(), m->tris.size(), m->nodes.size(),
               seed);
  return built;
}

std::variant<gem::GemMesh, std::string> generate(const scene::GemScene& scene) {
  // The map is decoded and the knobs read again on every call.
  auto map = concrete_map();
  if (auto* err = std::get_if<std::string>(&map)) return *err;
  return generate(scene, Knobs::from_env(), std::get<LumaMap>(map));
}

}  // namespace morvane::slab
