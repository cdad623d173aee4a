/*
 * Checks the mesh from gem::cube. It has 24 vertices, four per face so each face carries its own
 * normal, and 12 triangles, two per face, wound outward. The cube sits 0.005 above y = 0 and is
 * turned about Y by the spin argument.
 */
#include "gem/cube.h"

#include <gtest/gtest.h>

#include <cmath>

#include <glm/geometric.hpp>

namespace morvane::gem {
namespace {

TEST(Cube, SixQuadsWoundOutwardWithFaceNormals) {
  for (float spin : {0.0f, 0.4f, -2.0f}) {
    // The first argument, 8, reappears as the w component of every triangle.
    const TriMesh m = cube(8, 1.6f, spin);
    ASSERT_EQ(m.verts.size(), 24u);
    ASSERT_EQ(m.norms.size(), 24u);
    ASSERT_EQ(m.tris.size(), 12u);
    // 0.805 is the 0.005 lift plus half of the 1.6 edge.
    const glm::vec3 centre{0.0f, 0.805f, 0.0f};
    for (std::size_t f = 0; f < 6; ++f) {
      const glm::uvec4 t0 = m.tris[2 * f], t1 = m.tris[2 * f + 1];
      const uint32_t i = static_cast<uint32_t>(4 * f);
      // Face f owns vertices 4f to 4f+3 and is fanned from the first: (i, i+1, i+2) and (i, i+2,
      // i+3).
      EXPECT_EQ(t0, glm::uvec4(i, i + 1, i + 2, 8));
      EXPECT_EQ(t1, glm::uvec4(i, i + 2, i + 3, 8));
      const glm::vec3 n(m.norms[i]);
      for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(glm::vec3(m.norms[i + k]), n);
      for (const glm::uvec4& t : {t0, t1}) {
        const glm::vec3 a(m.verts[t.x]), b(m.verts[t.y]), c(m.verts[t.z]);
        // The cross product of the edges, taken in index order, points along the stored normal
        // only if the winding is counter-clockwise seen from outside.
        const glm::vec3 g = glm::normalize(glm::cross(b - a, c - a));
        EXPECT_GT(glm::dot(g, n), 0.9999f) << "spin " << spin << " face " << f;
      }
      // The face lies half an edge out from the centre along its normal.
      EXPECT_NEAR(glm::dot(glm::vec3(m.verts[i]) - centre, n), 0.8f, 1e-5f);
    }
  }
}

TEST(Cube, RestsOnTheFloorAndTurnsAboutY) {
  const TriMesh m = cube(3, 2.0f, 0.0f);
  // An edge of 2 gives -1 to 1 in x and z. In y the cube runs from 0.005 to 2.005.
  EXPECT_EQ(m.bmin, glm::vec3(-1.0f, 0.005f, -1.0f));
  EXPECT_EQ(m.bmax, glm::vec3(1.0f, 2.005f, 1.0f));
  // The corner (1, 1) turned by atan(1) = π/4 lands on an axis at distance √2 ≈ 1.41421. The y
  // range is unchanged.
  const TriMesh t = cube(3, 2.0f, std::atan(1.0f));  // 45 degrees: corners on the axes
  EXPECT_NEAR(t.bmax.x, std::sqrt(2.0f), 1e-5f);
  EXPECT_NEAR(t.bmin.z, -std::sqrt(2.0f), 1e-5f);
  EXPECT_EQ(t.bmin.y, 0.005f);
  EXPECT_EQ(t.bmax.y, 2.005f);
}

}  // namespace
}  // namespace morvane::gem
