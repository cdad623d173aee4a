// ExtrudeNormals: which faces are pushed, where their rings go, and what
// becomes of the rest.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include <glm/common.hpp>

#include "ops/extrude_normals.h"
#include "ops/mesh_checks.h"
#include "ops/primitives.h"

namespace morvane::ops {
namespace {

TEST(ExtrudeNormals, SidesOfACubeBecomeFrustumsAndCapsStayFlat) {
  const Mesh m = built(extrude_normals(cube(Cube{2.0f, 3}), 0.5f, 0.25f, false));
  expect_valid(m);
  ASSERT_EQ(m.positions.size(), 2u * 4 + 4u * 8);
  ASSERT_EQ(m.tris.size(), 2u * 2 + 4u * 10);
  for (const glm::vec2& uv : m.uvs) EXPECT_EQ(uv, glm::vec2(0.0f));
  for (const Tri& t : m.tris) EXPECT_EQ(t.mat, 3u);
  // The +X face (third in order, after the two flat caps): its loop at x = 1,
  // then the inner ring a quarter of the way to the centre, 0.5 further out.
  const uint32_t first = 4 + 4;
  for (uint32_t k = 0; k < 4; ++k) {
    const glm::vec3 outer = m.positions[first + k];
    const glm::vec3 inner = m.positions[first + 4 + k];
    EXPECT_EQ(outer.x, 1.0f);
    EXPECT_EQ(std::abs(outer.y), 1.0f);
    EXPECT_EQ(std::abs(outer.z), 1.0f);
    EXPECT_TRUE(near(inner, {1.5f, outer.y * 0.75f, outer.z * 0.75f}));
  }
  EXPECT_NEAR(signed_volume(m), 8 + 4 * (0.5 / 3 * (4 + 2.25 + 3)), 1e-5);
}

TEST(ExtrudeNormals, CheckerPushesEveryOtherSideAroundAndUp) {
  const Mesh m = built(extrude_normals(cube(Cube{2.0f, 0}), 0.5f, 0.25f, true));
  // Angle keys sorted: -90 (the -Y face), 0 (+X), 90 (+Y), 180 (-X), one
  // height: ranks 0 and 2 are pushed.
  ASSERT_EQ(m.tris.size(), 2u * 10 + 4u * 2);
  glm::vec3 lo(1e9f), hi(-1e9f);
  for (const glm::vec3& p : m.positions) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  EXPECT_EQ(lo, glm::vec3(-1, -1.5f, -1));
  EXPECT_EQ(hi, glm::vec3(1, 1.5f, 1));

}

TEST(ExtrudeNormals, CheckerAlternatesUpTheBodyToo) {
  // Two rings of four outward quads: z in [0, 1] at half-width 1, z in
  // [1, 2] at half-width 2, each ring in the order +X, +Y, -X, -Y.
  Mesh tube;
  for (const auto& [half, z0] : {std::pair{1.0f, 0.0f}, std::pair{2.0f, 1.0f}}) {
    for (const glm::vec2 d : {glm::vec2(1, 0), glm::vec2(0, 1), glm::vec2(-1, 0), glm::vec2(0, -1)}) {
      const glm::vec3 c(half * d.x, half * d.y, 0), t(-d.y * half, d.x * half, 0), up(0, 0, 1);
      tube.quad(c - t + up * z0, c + t + up * z0, c + t + up * (z0 + 1), c - t + up * (z0 + 1), 0);
    }
  }
  const Mesh m = built(extrude_normals(tube, 0.5f, 0.25f, true));
  // Angle ranks -Y 0, +X 1, +Y 2, -X 3; height ranks 0 and 1: the lower
  // ring pushes -Y and +Y, the upper one +X and -X.
  EXPECT_EQ(m.tris.size(), 4u * 10 + 4u * 2);
  // Whether some vertex of the ring between heights z0 and z0 + 1 lies at
  // distance `at` along the axis.
  auto reaches = [&](int axis, float at, float z0) {
    for (const glm::vec3& p : m.positions)
      if (std::abs(std::abs(p[axis]) - at) < 1e-6f && p.z > z0 && p.z < z0 + 1) return true;
    return false;
  };
  EXPECT_TRUE(reaches(1, 1.5f, 0));   // lower +-Y pushed
  EXPECT_FALSE(reaches(0, 1.5f, 0));  // lower +-X flat
  EXPECT_TRUE(reaches(0, 2.5f, 1));   // upper +-X pushed
  EXPECT_FALSE(reaches(1, 2.5f, 1));  // upper +-Y flat
}

TEST(ExtrudeNormals, FacesWithoutAnOutlineAreDropped) {
  Mesh m;
  m.vertex({0, 0, 0});
  m.vertex({1, 0, 0});
  m.tris.push_back(Tri{0, 0, 1, 0});  // no area: no boundary, no face
  EXPECT_TRUE(built(extrude_normals(m, 1, 0.5f, false)).positions.empty());
  EXPECT_TRUE(built(extrude_normals(Mesh{}, 1, 0.5f, true)).positions.empty());
}

}  // namespace
}  // namespace morvane::ops
