// Marching cubes over the mark's field with shared edge vertices.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "mark/cube_cases.h"
#include "mark/mark.h"
#include "util/checked.h"

namespace morvane::mark {
namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
// Grids above this many points are refused (a resolution of about 400):
// each point holds a float and three edge slots, 16 bytes in all.
constexpr uint64_t kMaxGridPoints = uint64_t{1} << 25;

struct Grid {
  uint32_t nx = 0, nz = 0, ny = 0;  // points along x, z and y
  uint32_t res = 0, layers = 0;
  uint64_t index(uint32_t i, uint32_t j, uint32_t l) const { return (uint64_t{l} * nz + j) * nx + i; }
  float x(uint32_t i) const { return 4.8f * static_cast<float>(i) / static_cast<float>(res) - 2.4f; }
  float z(uint32_t j) const { return 4.8f * static_cast<float>(j) / static_cast<float>(res) - 2.4f; }
  float y(uint32_t l) const { return 2.0f * static_cast<float>(l) / static_cast<float>(layers) - 1.0f; }
};

// The vertex on each crossed grid edge, made on first use. Edges are keyed
// by their lower grid point and their axis.
class EdgeVertices {
 public:
  EdgeVertices(const Grid& g, const std::vector<float>& values, std::vector<glm::vec4>& verts)
      : g_(g), values_(values), verts_(verts) {
    for (auto& m : maps_) m.assign(static_cast<size_t>(uint64_t{g.nx} * g.nz * g.ny), kNone);
  }

  // Grid points a and b differ by one step along `axis` (0 x, 1 y, 2 z).
  uint32_t at(uint32_t ia, uint32_t ja, uint32_t la, int axis) {
    uint32_t& slot = maps_[static_cast<size_t>(axis)][g_.index(ia, ja, la)];
    if (slot != kNone) return slot;
    const uint32_t ib = ia + (axis == 0), lb = la + (axis == 1), jb = ja + (axis == 2);
    const float f0 = values_[g_.index(ia, ja, la)], f1 = values_[g_.index(ib, jb, lb)];
    const float t = std::fabs(f0 - f1) <= 1e-9f ? 0.5f : f0 / (f0 - f1);
    const glm::vec3 p0(g_.x(ia), g_.y(la), g_.z(ja)), p1(g_.x(ib), g_.y(lb), g_.z(jb));
    const glm::vec3 p = p0 + t * (p1 - p0);
    slot = static_cast<uint32_t>(verts_.size());
    verts_.emplace_back(p, 0.0f);
    return slot;
  }

 private:
  const Grid& g_;
  const std::vector<float>& values_;
  std::vector<glm::vec4>& verts_;
  std::array<std::vector<uint32_t>, 3> maps_;
};

}  // namespace

std::variant<gem::GemMesh, std::string> polygonise(const Radii& radii, uint32_t resolution, uint32_t material,
                                                   float k) {
  Grid g;
  g.res = std::max<uint32_t>(resolution, 16);
  g.layers = g.res / 2;
  const auto side = checked::add(g.res, 1);
  const auto plane = side ? checked::mul(*side, *side) : std::nullopt;
  const auto points = plane ? checked::mul(*plane, uint64_t{g.layers} + 1) : std::nullopt;
  if (!points || *points > kMaxGridPoints)
    return fmt::format("mark: a grid of resolution {} is too large to polygonise", resolution);
  g.nx = g.nz = g.res + 1;
  g.ny = g.layers + 1;

  std::vector<float> values(static_cast<size_t>(*points));
  for (uint32_t l = 0; l < g.ny; ++l)
    for (uint32_t j = 0; j < g.nz; ++j)
      for (uint32_t i = 0; i < g.nx; ++i) values[g.index(i, j, l)] = field(radii, k, g.x(i), g.y(l), g.z(j));

  std::vector<glm::vec4> verts;
  std::vector<glm::uvec4> tris;
  EdgeVertices edges(g, values, verts);
  const auto& cases = cube_cases();
  for (uint32_t l = 0; l < g.layers; ++l)
    for (uint32_t j = 0; j < g.res; ++j)
      for (uint32_t i = 0; i < g.res; ++i) {
        unsigned bits = 0;
        for (unsigned c = 0; c < 8; ++c)
          if (values[g.index(i + (c & 1), j + ((c >> 2) & 1), l + ((c >> 1) & 1))] < 0.0f) bits |= 1u << c;
        const CubeCase& cc = cases[bits];
        if (cc.tris.empty()) continue;
        std::array<uint32_t, 12> ids;
        ids.fill(kNone);
        auto vertex = [&](uint8_t e) {
          if (ids[e] != kNone) return ids[e];
          const auto& ec = kEdgeCorners[e];
          const unsigned c = ec[0];  // the lower corner of the edge
          const int axis = (ec[0] ^ ec[1]) == 1 ? 0 : (ec[0] ^ ec[1]) == 2 ? 1 : 2;
          return ids[e] = edges.at(i + (c & 1), j + ((c >> 2) & 1), l + ((c >> 1) & 1), axis);
        };
        for (const auto& t : cc.tris) tris.emplace_back(vertex(t[0]), vertex(t[1]), vertex(t[2]), material);
      }
  return gem::assemble_smooth(std::move(verts), std::move(tris));
}

}  // namespace morvane::mark
