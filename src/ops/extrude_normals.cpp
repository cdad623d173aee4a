/*
 * Re-emits a mesh face by face from extract_faces. pushed_faces chooses which side faces are
 * extruded. extrude_normals then makes two passes over the faces. The first counts vertices and
 * triangles to check the limits and to reserve storage. The second emits each face either as a
 * plain fan, or as an outer ring, an inset and pushed inner ring, wall quads and an inner fan.
 * Both passes must skip the same faces and agree on each face's counts.
 */
#include "ops/extrude_normals.h"

#include "ops/trig.h"
#include "ops/weld.h"
#include "util/num.h"

#include <algorithm>

namespace morvane::ops {
namespace {

// Rank of `key` in a sorted list of distinct keys that holds it.
std::size_t rank(const std::vector<int64_t>& sorted, int64_t key) {
  // Needs `key` to be present; otherwise the result is only its insertion point, not a rank.
  return static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), key) - sorted.begin());
}

std::vector<int64_t> sorted_distinct(std::vector<int64_t> keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// Which faces are pushed out: every side face, or with `checker` those
// whose angle rank around Z plus height rank is even. Faces that are not
// side faces are never pushed.
std::vector<bool> pushed_faces(const std::vector<Face>& faces, bool checker) {
  std::vector<bool> pushed(faces.size());
  std::vector<int64_t> angle(faces.size());
  std::vector<int64_t> height(faces.size());
  std::vector<int64_t> angles;
  std::vector<int64_t> heights;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    if (!faces[f].side) continue;
    const glm::vec3 c = faces[f].centroid;
    // The angle is quantised to 1/10000 of a turn and the height to 1/1000 of a unit. For example,
    // a centroid (0, 1, z) gives atan2 = pi/2, which is 0.25 turn, so angle 2500. Side faces whose
    // quantised values are equal share a rank.
    angle[f] = num::round_cast<int64_t>(ops::atan2(c.y, c.x) / kTwoPi * 10000.0f);
    height[f] = num::round_cast<int64_t>(c.z * 1000.0f);
    angles.push_back(angle[f]);
    heights.push_back(height[f]);
  }
  angles = sorted_distinct(std::move(angles));
  heights = sorted_distinct(std::move(heights));
  // Ranks count only the distinct values of side faces. Angle rank 1 with height rank 0 is odd, so
  // that face is not pushed; ranks 1 and 1 are even, so that face is pushed. Non-side faces fail
  // the side test first, so their zero keys are never ranked.
  for (std::size_t f = 0; f < faces.size(); ++f)
    pushed[f] = faces[f].side && (!checker || (rank(angles, angle[f]) + rank(heights, height[f])) % 2 == 0);
  return pushed;
}

}  // namespace

Built extrude_normals(const Mesh& mesh, float amount, float inset, bool checker) {
  const Faces faces = extract_faces(mesh);
  const std::vector<bool> pushed = pushed_faces(faces.faces, checker);

  uint64_t vertices = 0;
  uint64_t triangles = 0;
  for (std::size_t f = 0; f < faces.faces.size(); ++f) {
    const uint64_t l = faces.faces[f].loop.size();
    if (l < 3) continue;
    // A pushed face emits both rings, 2l vertices, and 2l wall triangles plus l - 2 cap triangles.
    // For example, a quad (l = 4) gives 8 vertices and 10 triangles.
    vertices = count_add(vertices, pushed[f] ? 2 * l : l);
    triangles = count_add(triangles, pushed[f] ? 3 * l - 2 : l - 2);
  }
  if (auto err = check_size("ExtrudeNormals", vertices, triangles)) return *err;

  Mesh m;
  m.positions.reserve(vertices);
  m.uvs.reserve(vertices);
  m.tris.reserve(triangles);
  for (std::size_t f = 0; f < faces.faces.size(); ++f) {
    const Face& face = faces.faces[f];
    const auto l = static_cast<uint32_t>(face.loop.size());
    if (l < 3) continue;
    // The outer ring takes base to base + l - 1 and the inner ring base + l to base + 2l - 1. The
    // wall and cap indices depend on that layout.
    const auto base = static_cast<uint32_t>(m.positions.size());
    for (const uint32_t v : face.loop) m.vertex(faces.welded.positions[v]);
    if (!pushed[f]) {
      m.fan(base, l, face.mat);
      continue;
    }
    for (const uint32_t v : face.loop) {
      const glm::vec3 p = faces.welded.positions[v];
      // With inset 0 the inner ring keeps the outer ring's size, and with inset 1 it collapses
      // onto the centroid. In both cases it is then moved `amount` along the face normal.
      m.vertex(p + (face.centroid - p) * inset + face.normal * amount);
    }
    for (uint32_t k = 0; k < l; ++k) {
      const uint32_t k1 = (k + 1) % l;
      // Each wall quad k becomes two triangles: outer k, outer k1, inner k1 and outer k, inner k1,
      // inner k. k1 wraps from l - 1 to 0, which closes the ring.
      m.tris.push_back(Tri{base + k, base + k1, base + l + k1, face.mat});
      m.tris.push_back(Tri{base + k, base + l + k1, base + l + k, face.mat});
    }
    // Only the inner ring gets a fan; a pushed face has no fan over its outer ring, which matches
    // the 3l - 2 count above.
    m.fan(base + l, l, face.mat);
  }
  return m;
}

}  // namespace morvane::ops
