#include "ops/weld.h"

#include "util/num.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <glm/geometric.hpp>

namespace morvane::ops {
namespace {

// Grid keys: coordinates as rounded multiples of a step.
template <std::size_t N>
using Key = std::array<int64_t, N>;

template <std::size_t N>
struct KeyHash {
  std::size_t operator()(const Key<N>& key) const {
    // splitmix64 finaliser over each word, folded: good spread for the
    // small, correlated integers of a grid.
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (const int64_t k : key) {
      uint64_t x = h ^ static_cast<uint64_t>(k);
      x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
      x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
      h = x ^ (x >> 31);
    }
    return static_cast<std::size_t>(h);
  }
};

int64_t grid(float v, float steps) { return num::round_cast<int64_t>(v * steps); }

Key<3> position_key(glm::vec3 p) { return {grid(p.x, 10000.0f), grid(p.y, 10000.0f), grid(p.z, 10000.0f)}; }

// One use of an edge by a triangle of a region, for counting.
struct EdgeUse {
  uint64_t pair;   // (min << 32) | max
  uint32_t first;  // order of the use within the region
  int32_t sign;    // +1 when the use runs min -> max
};

// A boundary edge u -> v and when its edge was first used.
struct Boundary {
  uint32_t u;
  uint32_t v;
  uint32_t first;
};

}  // namespace

Welded weld(const Mesh& mesh) {
  Welded w;
  std::unordered_map<Key<3>, uint32_t, KeyHash<3>> index;
  index.reserve(mesh.positions.size());
  std::vector<uint32_t> remap(mesh.positions.size());
  for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
    const glm::vec3 p = mesh.positions[i];
    auto [it, fresh] = index.try_emplace(position_key(p), static_cast<uint32_t>(w.positions.size()));
    if (fresh) w.positions.push_back(p);
    remap[i] = it->second;
  }
  w.tris.reserve(mesh.tris.size());
  for (const Tri& t : mesh.tris) w.tris.push_back(WeldedTri{{remap[t.a], remap[t.b], remap[t.c]}, t.mat});
  return w;
}

glm::vec3 unit_normal(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
  const glm::vec3 n = glm::cross(b - a, c - a);
  const float length = glm::length(n);
  if (!(length > 0.0f) || !std::isfinite(length)) return glm::vec3(0.0f);
  return glm::normalize(n);
}

std::vector<Region> group_regions(const Welded& welded) {
  std::vector<Region> regions;
  std::unordered_map<Key<4>, uint32_t, KeyHash<4>> index;
  for (std::size_t i = 0; i < welded.tris.size(); ++i) {
    const WeldedTri& t = welded.tris[i];
    const glm::vec3 a = welded.positions[t.v[0]];
    const glm::vec3 n = unit_normal(a, welded.positions[t.v[1]], welded.positions[t.v[2]]);
    const float d = glm::dot(n, a);
    const Key<4> key = {grid(n.x, 80.0f), grid(n.y, 80.0f), grid(n.z, 80.0f), grid(d, 80.0f)};
    auto [it, fresh] = index.try_emplace(key, static_cast<uint32_t>(regions.size()));
    if (fresh) regions.push_back(Region{{}, n, t.mat});
    regions[it->second].tris.push_back(static_cast<uint32_t>(i));
  }
  return regions;
}

std::vector<uint32_t> boundary_loop(const Welded& welded, const Region& region) {
  // Net use of each edge: +1 for every use min -> max, -1 for max -> min.
  std::vector<EdgeUse> uses;
  uses.reserve(region.tris.size() * 3);
  for (const uint32_t t : region.tris) {
    const auto& v = welded.tris[t].v;
    for (int k = 0; k < 3; ++k) {
      const uint32_t a = v[k];
      const uint32_t b = v[(k + 1) % 3];
      const uint64_t pair = (uint64_t{std::min(a, b)} << 32) | std::max(a, b);
      uses.push_back(EdgeUse{pair, static_cast<uint32_t>(uses.size()), a < b ? 1 : a > b ? -1 : 0});
    }
  }
  std::sort(uses.begin(), uses.end(), [](const EdgeUse& x, const EdgeUse& y) {
    return x.pair != y.pair ? x.pair < y.pair : x.first < y.first;
  });

  // Edges used more often one way than the other, in the direction of use.
  std::vector<Boundary> edges;
  for (std::size_t i = 0; i < uses.size();) {
    std::size_t j = i;
    int64_t net = 0;
    while (j < uses.size() && uses[j].pair == uses[i].pair) net += uses[j++].sign;
    const auto lo = static_cast<uint32_t>(uses[i].pair >> 32);
    const auto hi = static_cast<uint32_t>(uses[i].pair);
    if (net >= 1) edges.push_back(Boundary{lo, hi, uses[i].first});
    if (net <= -1) edges.push_back(Boundary{hi, lo, uses[i].first});
    i = j;
  }
  if (edges.empty()) return {};

  // One successor per vertex: of the edges leaving it, the one whose edge
  // was met last.
  std::sort(edges.begin(), edges.end(),
            [](const Boundary& x, const Boundary& y) { return x.u != y.u ? x.u < y.u : x.first < y.first; });
  std::vector<Boundary> next;
  for (const Boundary& e : edges) {
    if (!next.empty() && next.back().u == e.u)
      next.back() = e;
    else
      next.push_back(e);
  }
  auto successor = [&next](uint32_t u) -> const Boundary* {
    auto it = std::lower_bound(next.begin(), next.end(), u, [](const Boundary& e, uint32_t x) { return e.u < x; });
    return it != next.end() && it->u == u ? &*it : nullptr;
  };

  const uint32_t start = next.front().u;
  std::vector<uint32_t> loop = {start};
  uint32_t at = start;
  // The step bound ends walks caught in a cycle that misses the start.
  for (std::size_t steps = 0; steps < next.size(); ++steps) {
    const Boundary* e = successor(at);
    if (!e || e->v == start) break;
    loop.push_back(e->v);
    at = e->v;
  }
  return loop;
}

Faces extract_faces(const Mesh& mesh) {
  Faces out;
  out.welded = weld(mesh);
  const std::vector<Region> regions = group_regions(out.welded);
  out.faces.reserve(regions.size());
  for (const Region& r : regions) {
    Face f;
    f.loop = boundary_loop(out.welded, r);
    f.normal = r.normal;
    glm::vec3 sum(0.0f);
    for (const uint32_t v : f.loop) sum += out.welded.positions[v];
    f.centroid = sum / static_cast<float>(std::max<std::size_t>(f.loop.size(), 1));
    f.mat = r.mat;
    f.side = std::abs(f.normal.z) < 0.6f;
    out.faces.push_back(std::move(f));
  }
  return out;
}

}  // namespace morvane::ops
