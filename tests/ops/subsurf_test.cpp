// Subdivision: the flat faces it starts from, where the first level moves
// vertices (inside and on a border), how many quads each level makes, and
// the limits on growth.
#include <gtest/gtest.h>

#include <cmath>

#include "ops/mesh_checks.h"
#include "ops/primitives.h"
#include "ops/subsurf.h"

namespace morvane::ops {
namespace {

// A cube of edge 2 without its +Z face: a box open at the top.
Mesh open_box() {
  const Mesh c = cube(Cube{2.0f, 0});
  Mesh m;
  m.positions.assign(c.positions.begin() + 4, c.positions.end());
  m.uvs.assign(c.uvs.begin() + 4, c.uvs.end());
  for (std::size_t k = 2; k < c.tris.size(); ++k) {
    const Tri& t = c.tris[k];
    m.tris.push_back(Tri{t.a - 4, t.b - 4, t.c - 4, t.mat});
  }
  return m;
}

TEST(Subsurf, OneLevelOnACube) {
  const Mesh m = built(subsurf(cube(Cube{2.0f, 4}), 1));
  expect_valid(m);
  // 6 squares become 24 quads, each pushed as 4 vertices and fanned.
  ASSERT_EQ(m.positions.size(), 96u);
  ASSERT_EQ(m.tris.size(), 48u);
  // Corners: n = 3, Favg = (1/3, 1/3, 1/3), Ravg = (2/3, 2/3, 2/3).
  for (const float x : {-1.0f, 1.0f})
    for (const float y : {-1.0f, 1.0f})
      for (const float z : {-1.0f, 1.0f}) EXPECT_TRUE(has_position(m, glm::vec3(x, y, z) * (5.0f / 9.0f)));
  // Edge points average the ends and the two face points; face points stay.
  EXPECT_TRUE(has_position(m, {0.75f, 0.75f, 0}));
  EXPECT_TRUE(has_position(m, {0, 0, 1}));
  for (const Tri& t : m.tris) EXPECT_EQ(t.mat, 4u);
  for (std::size_t q = 0; q < 24; ++q) {
    // Each quad starts at a moved corner and fans through the face point.
    EXPECT_NEAR(glm::length(m.positions[4 * q]), std::sqrt(3.0f) * 5.0f / 9.0f, 1e-5f);
    EXPECT_NEAR(glm::length(m.positions[4 * q + 2]), 1.0f, 1e-6f);
  }
  EXPECT_GT(signed_volume(m), 0.0);
}

TEST(Subsurf, BorderVerticesAverageTheirBorderEdges) {
  const Mesh m = built(subsurf(open_box(), 1));
  ASSERT_EQ(m.tris.size(), 5u * 4u * 2u);
  // The rim corner (1, 1, 1) has two border edges with midpoints (0, 1, 1)
  // and (1, 0, 1): (M1 + M2 + P) / 3.
  EXPECT_TRUE(has_position(m, {2.0f / 3, 2.0f / 3, 1}));
  EXPECT_FALSE(has_position(m, {5.0f / 9, 5.0f / 9, 5.0f / 9}));
  // The closed bottom corners move as inside a closed cube.
  EXPECT_TRUE(has_position(m, {-5.0f / 9, -5.0f / 9, -5.0f / 9}));
  // A rim edge's point is its midpoint.
  EXPECT_TRUE(has_position(m, {0, 1, 1}));
}

TEST(Subsurf, LevelCounts) {
  const Mesh c = cube(Cube{2.0f, 0});
  struct Case {
    uint32_t iters;
    std::size_t triangles;
  };
  for (const Case& k : std::vector<Case>{{0, 12}, {1, 48}, {2, 192}, {4, 3072}}) {
    const Mesh m = built(subsurf(c, k.iters));
    EXPECT_EQ(m.tris.size(), k.triangles) << k.iters;
    EXPECT_EQ(m.positions.size(), k.iters == 0 ? 24u : k.triangles * 2) << k.iters;
  }
  // Without levels the faces come back flat, each as a fan over its loop.
  const Mesh flat = built(subsurf(c, 0));
  EXPECT_NEAR(signed_volume(flat), 8.0, 1e-9);
  // Levels above four are four.
  EXPECT_EQ(built(subsurf(c, 7)), built(subsurf(c, 4)));
}

TEST(Subsurf, NothingToSubdivide) {
  EXPECT_EQ(built(subsurf(Mesh{}, 2)), Mesh{});
  // Positions without triangles come back as they are.
  Mesh loose;
  loose.vertex({1, 2, 3}, {0.5f, 0.5f});
  EXPECT_EQ(built(subsurf(loose, 3)), loose);
}

TEST(Subsurf, VerticesOffEveryLoopStayFinite) {
  // A square with a square hole: the region keeps its outer loop only, and
  // the hole's corners, on no loop, have nothing to average.
  Mesh frame;
  for (const glm::vec3& p : {glm::vec3(0, 0, 0), glm::vec3(3, 0, 0), glm::vec3(3, 3, 0), glm::vec3(0, 3, 0),
                             glm::vec3(1, 1, 0), glm::vec3(2, 1, 0), glm::vec3(2, 2, 0), glm::vec3(1, 2, 0)})
    frame.vertex(p);
  frame.tris = {{0, 1, 5, 0}, {0, 5, 4, 0}, {1, 2, 6, 0}, {1, 6, 5, 0},
                {2, 3, 7, 0}, {2, 7, 6, 0}, {3, 0, 4, 0}, {3, 4, 7, 0}};
  const Mesh m = built(subsurf(frame, 2));
  EXPECT_EQ(m.tris.size(), 4u * 4u * 2u);
  for (const glm::vec3& p : m.positions) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
}

TEST(Subsurf, GrowthBeyondTheMeshLimitsStopsBeforeAnyWork) {
  // 8000 separate cubes: 48000 squares, 192000 corners, so four levels
  // would make 12288000 quads.
  Mesh cubes;
  for (int k = 0; k < 8000; ++k) {
    Mesh c = cube(Cube{1.0f, 0});
    for (glm::vec3& p : c.positions) p += glm::vec3(2.0f * static_cast<float>(k));
    cubes.append(c);
  }
  EXPECT_EQ(error_of(subsurf(cubes, 4)),
            "Subsurf (4 level(s) over 48000 faces): the mesh would have 49152000 vertices, more than the limit of "
            "16777216");
  EXPECT_EQ(built(subsurf(cubes, 2)).tris.size(), 192000u * 4u * 2u);
}

}  // namespace
}  // namespace morvane::ops
