#include "gem/cube.h"

#include <array>
#include <cmath>
#include <limits>

#include "util/num.h"

namespace morvane::gem {
namespace {

// A face: its outward normal and two edge directions with u x v = n, so
// the corners -u-v, +u-v, +u+v, -u+v run counter-clockwise seen from
// outside.
struct Face {
  glm::vec3 n, u, v;
};

constexpr glm::vec3 kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};
constexpr std::array<Face, 6> kFaces{{
    {kX, kY, kZ},
    {-kX, kZ, kY},
    {kY, kZ, kX},
    {-kY, kX, kZ},
    {kZ, kX, kY},
    {-kZ, kY, kX},
}};

}  // namespace

TriMesh cube(uint32_t mat, float size, float spin) {
  const float half = size / 2.0f;
  // Corners are offsets from the middle of the bottom face, lifted last, so
  // the bottom is exactly at 0.005 and the top at size + 0.005.
  const glm::vec3 middle{0.0f, half, 0.0f};
  const glm::vec3 lift{0.0f, 0.005f, 0.0f};
  const float c = std::cos(spin), s = std::sin(spin);
  auto turn = [&](glm::vec3 p) { return glm::vec3{c * p.x + s * p.z, p.y, c * p.z - s * p.x}; };

  TriMesh mesh;
  mesh.bmin = glm::vec3(std::numeric_limits<float>::infinity());
  mesh.bmax = glm::vec3(-std::numeric_limits<float>::infinity());
  constexpr float kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (const Face& f : kFaces) {
    const auto first = static_cast<uint32_t>(mesh.verts.size());
    const glm::vec3 normal = turn(f.n);
    for (const auto& [su, sv] : kCorners) {
      const glm::vec3 p = turn(half * (f.n + su * f.u + sv * f.v) + middle) + lift;
      mesh.verts.emplace_back(p, 0.0f);
      mesh.norms.emplace_back(normal, 0.0f);
      for (int k = 0; k < 3; ++k) {
        mesh.bmin[k] = num::min(mesh.bmin[k], p[k]);
        mesh.bmax[k] = num::max(mesh.bmax[k], p[k]);
      }
    }
    mesh.tris.emplace_back(first, first + 1, first + 2, mat);
    mesh.tris.emplace_back(first, first + 2, first + 3, mat);
  }
  return mesh;
}

}  // namespace morvane::gem
