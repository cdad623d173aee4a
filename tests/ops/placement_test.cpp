// Transform, the two arrays and Wrap: where positions go, and that
// triangles and uvs ride along unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "ops/mesh_checks.h"
#include "ops/placement.h"
#include "ops/primitives.h"

namespace morvane::ops {
namespace {

Mesh point(glm::vec3 p) {
  Mesh m;
  m.vertex(p, {0.25f, 0.75f});
  return m;
}

TEST(Transform, ScalesThenRotatesXThenYThenZThenMoves) {
  struct Case {
    Vec3 translate, rotate;
    float scale;
    glm::vec3 from, to;
  };
  const std::vector<Case> cases = {
      {{1, 0, 0}, {0, 0, 90}, 2, {1, 0, 0}, {1, 2, 0}},
      // R = Rx Ry Rz: Rz acts first on the point, so (1, 0, 0) goes to +Y,
      // then Rx turns +Y to +Z. The other order would leave it on +Y.
      {{0, 0, 0}, {90, 0, 90}, 1, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, 0}, {0, 90, 0}, 1, {0, 0, 1}, {1, 0, 0}},
      {{0, 0, 5}, {0, 0, 0}, -1, {1, 2, 3}, {-1, -2, 2}},
  };
  for (const Case& c : cases) {
    const Mesh m = transform(point(c.from), c.translate, c.rotate, c.scale);
    EXPECT_TRUE(near(m.positions[0], c.to)) << m.positions[0].x << " " << m.positions[0].y << " " << m.positions[0].z;
    EXPECT_EQ(m.uvs[0], glm::vec2(0.25f, 0.75f));
  }
  // Triangles are untouched; a mirror turns the cube inside out.
  const Mesh c = cube(Cube{1.0f, 2});
  const Mesh mirrored = transform(c, {0, 0, 0}, {0, 0, 0}, -1);
  EXPECT_EQ(mirrored.tris, c.tris);
  EXPECT_NEAR(signed_volume(mirrored), -1.0, 1e-6);
}

TEST(ArrayRadial, CopiesTurnAboutZFromThePhase) {
  Mesh tri = point({1, 0, 0.5f});
  tri.vertex({2, 0, 0.5f});
  tri.vertex({2, 1, 0.5f});
  tri.tris.push_back(Tri{0, 1, 2, 3});
  const Mesh m = built(array_radial(tri, 4, 0.125f));
  expect_valid(m);
  ASSERT_EQ(m.positions.size(), 12u);
  ASSERT_EQ(m.tris.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const double a = (0.125 + i / 4.0) * 2 * std::numbers::pi;
    EXPECT_TRUE(near(m.positions[3 * i], glm::vec3(std::cos(a), std::sin(a), 0.5f)));
    EXPECT_EQ(m.uvs[3 * i], glm::vec2(0.25f, 0.75f));
    const uint32_t base = 3 * static_cast<uint32_t>(i);
    EXPECT_EQ(m.tris[i], (Tri{base, base + 1, base + 2, 3}));
  }
  EXPECT_TRUE(built(array_radial(tri, 0, 0.3f)).positions.empty());
}

TEST(ArrayLinear, CopyIIsMovedIStepsAndCopyZeroStaysPut) {
  const Mesh c = cube(Cube{1.0f, 1});
  const Mesh m = built(array_linear(c, 3, {0, 0, 2}));
  expect_valid(m);
  ASSERT_EQ(m.positions.size(), 72u);
  ASSERT_EQ(m.tris.size(), 36u);
  for (std::size_t k = 0; k < 24; ++k) {
    EXPECT_EQ(m.positions[k], c.positions[k]);
    EXPECT_EQ(m.positions[24 + k], c.positions[k] + glm::vec3(0, 0, 2));
    EXPECT_EQ(m.positions[48 + k], c.positions[k] + glm::vec3(0, 0, 4));
  }
  EXPECT_EQ(m.tris[12], (Tri{c.tris[0].a + 24, c.tris[0].b + 24, c.tris[0].c + 24, 1}));
  EXPECT_NEAR(signed_volume(m), 3.0, 1e-6);
  EXPECT_TRUE(built(array_linear(c, 0, {1, 0, 0})).positions.empty());
}

TEST(Arrays, CopyCountsFromFilesAreBounded) {
  const Mesh c = cube(Cube{1.0f, 1});
  EXPECT_EQ(error_of(array_linear(c, 700000, {1, 0, 0})),
            "ArrayLinear: the mesh would have 16800000 vertices, more than the limit of 16777216");
  EXPECT_EQ(error_of(array_radial(c, 4000000000u, 0)),
            "ArrayRadial: the mesh would have 96000000000 vertices, more than the limit of 16777216");
  // Billions of copies of nothing are nothing, at once.
  EXPECT_EQ(built(array_radial(Mesh{}, 4000000000u, 0)), Mesh{});
  EXPECT_EQ(built(array_linear(Mesh{}, 4000000000u, {1, 0, 0})), Mesh{});
}

TEST(Wrap, BendsTheXYPlaneAroundZKeepingFacesOutward) {
  EXPECT_TRUE(near(wrap(point({std::numbers::pi_v<float> / 2, 0.5f, 0}), 1).positions[0], {0, 1, 0.5f}));
  EXPECT_TRUE(near(wrap(point({0, -2, 0.25f}), 2).positions[0], {2.25f, 0, -2}));
  // A square facing +Z at x in [-0.5, 0.5] ends up facing away from the axis.
  Mesh sq;
  sq.quad({-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}, 0);
  const Mesh w = wrap(sq, 3);
  EXPECT_EQ(w.tris, sq.tris);
  for (const Tri& t : w.tris) {
    const glm::vec3 centre = (w.positions[t.a] + w.positions[t.b] + w.positions[t.c]) / 3.0f;
    EXPECT_GT(glm::dot(normal_of(w, t), glm::vec3(centre.x, centre.y, 0)), 0.0f);
  }
  // A zero radius is not checked: the positions are not finite.
  EXPECT_FALSE(std::isfinite(wrap(point({1, 0, 0}), 0).positions[0].x));
}

}  // namespace
}  // namespace morvane::ops
