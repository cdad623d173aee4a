/*
 * Builds a unit-sphere mesh from the twelve-vertex, twenty-triangle icosahedron by splitting each
 * triangle into four, once per level. Neighbouring triangles share each new midpoint through a map
 * keyed by edge, so no vertex is duplicated. Level 1, for example, adds one vertex per edge: 12 +
 * 30 = 42 vertices and 80 triangles.
 */
#include "gem/icosphere.h"

#include <algorithm>
#include <unordered_map>

#include <glm/geometric.hpp>

namespace morvane::gem {
namespace {

Icosphere icosahedron() {
  // Since a^2 + b^2 = 1, every starting vertex lies on the unit sphere.
  constexpr float a = 0.5257311f;
  constexpr float b = 0.8506508f;
  Icosphere s;
  s.positions = {{-a, b, 0},  {a, b, 0},   {-a, -b, 0}, {a, -b, 0}, {0, -a, b},  {0, a, b},
                 {0, -a, -b}, {0, a, -b},  {b, 0, -a},  {b, 0, a},  {-b, 0, -a}, {-b, 0, a}};
  s.tris = {{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
            {11, 10, 2}, {10, 7, 6}, {7, 1, 8},   {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
            {3, 8, 9},  {4, 9, 5},  {2, 4, 11},  {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
  return s;
}

// One level: every triangle (p, q, r) becomes four, with each edge's
// midpoint made once, the first time the edge is met.
void split(Icosphere& s) {
  std::unordered_map<uint64_t, uint32_t> midpoints;
  // Each edge is shared by two triangles, so there are 3F/2 edges for F triangles, within the 2F
  // reserved.
  midpoints.reserve(s.tris.size() * 2);
  auto midpoint = [&](uint32_t x, uint32_t y) {
    // Ordering the pair makes both directions of an edge share a key: (5, 2) and (2, 5) both give
    // 2 << 32 | 5.
    const uint64_t key = (uint64_t{std::min(x, y)} << 32) | std::max(x, y);
    // The proposed index is the next free position, and it becomes real only when the key is fresh
    // and the point is pushed.
    auto [it, fresh] = midpoints.try_emplace(key, static_cast<uint32_t>(s.positions.size()));
    if (fresh) s.positions.push_back(glm::normalize(s.positions[x] + s.positions[y]));
    return it->second;
  };
  std::vector<std::array<uint32_t, 3>> next;
  next.reserve(s.tris.size() * 4);
  for (const auto& [p, q, r] : s.tris) {
    const uint32_t pq = midpoint(p, q);
    const uint32_t qr = midpoint(q, r);
    const uint32_t rp = midpoint(r, p);
    // The three corner triangles and the middle one keep the parent's vertex order, so winding is
    // preserved.
    next.push_back({p, pq, rp});
    next.push_back({q, qr, pq});
    next.push_back({r, rp, qr});
    next.push_back({pq, qr, rp});
  }
  s.tris = std::move(next);
}

}  // namespace

Icosphere icosphere(uint32_t levels) {
  Icosphere s = icosahedron();
  for (uint32_t level = 0; level < std::min(levels, kMaxIcosphereLevels); ++level) split(s);
  return s;
}

}  // namespace morvane::gem
