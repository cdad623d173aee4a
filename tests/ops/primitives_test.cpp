// The primitive ops: their vertex and triangle counts, where their corners
// go, and which way their faces point.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <set>

#include <glm/geometric.hpp>

#include "gem/icosphere.h"
#include "ops/mesh_checks.h"
#include "ops/primitives.h"

namespace morvane::ops {
namespace {

TEST(Cube, TwentyFourCornersAndOutwardFacesInTheFixedOrder) {
  const Mesh m = cube(Cube{2.0f, 5});
  expect_valid(m);
  ASSERT_EQ(m.positions.size(), 24u);
  ASSERT_EQ(m.tris.size(), 12u);
  for (const glm::vec3& p : m.positions)
    for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(std::abs(p[axis]), 1.0f);
  const glm::vec3 faces[6] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (std::size_t k = 0; k < 12; ++k) {
    EXPECT_EQ(glm::normalize(normal_of(m, m.tris[k])), faces[k / 2]) << "triangle " << k;
    EXPECT_EQ(m.tris[k].mat, 5u);
  }
  EXPECT_NEAR(signed_volume(m), 8.0, 1e-9);
}

TEST(Cylinder, CountsClampDegenerateSidesAndRows) {
  struct Case {
    uint32_t sides, rows;
    std::size_t vertices, triangles;
  };
  const std::vector<Case> cases = {
      {2, 0, 3 * 4 + 2 * (1 + 3), 3 * 2 + 2 * 3},  // 3 sides, 1 row
      {3, 1, 20, 12},
      {12, 2, 24 * 4 + 2 * 13, 48 + 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.sides << " sides, " << c.rows << " rows");
    const Mesh m = built(cylinder(Cylinder{c.sides, c.rows, 1.0f, 2.0f, 0}));
    expect_valid(m);
    EXPECT_EQ(m.positions.size(), c.vertices);
    EXPECT_EQ(m.tris.size(), c.triangles);
  }
}

TEST(Cylinder, ClosedAndOutwardWithCapsFacingAwayFromTheMiddle) {
  const uint32_t sides = 16;
  const Mesh m = built(cylinder(Cylinder{sides, 3, 0.5f, 2.0f, 9}));
  // The inscribed polygon's area times the height.
  const double area = 0.5 * sides * 0.25 * std::sin(2 * std::numbers::pi / sides);
  EXPECT_NEAR(signed_volume(m), area * 2.0, 1e-5);
  float zmin = 1e9f, zmax = -1e9f;
  for (const glm::vec3& p : m.positions) {
    zmin = std::min(zmin, p.z);
    zmax = std::max(zmax, p.z);
  }
  EXPECT_EQ(zmin, -1.0f);
  EXPECT_EQ(zmax, 1.0f);
  // Walls first, then the bottom fan, then the top fan.
  const std::size_t wall = 2 * sides * 3;
  for (std::size_t k = 0; k < m.tris.size(); ++k) {
    const glm::vec3 n = normal_of(m, m.tris[k]);
    if (k < wall) EXPECT_EQ(n.z, 0.0f);
    else if (k < wall + sides) EXPECT_LT(n.z, 0.0f);
    else EXPECT_GT(n.z, 0.0f);
  }
}

std::vector<ProfPt> rectangle(float s0, float s1, float z0, float z1) {
  // Counter-clockwise in the (s right, z up) plane.
  return {{s0, z0, 1}, {s1, z0, 2}, {s1, z1, 3}, {s0, z1, 4}};
}

TEST(Revolve, ResamplesAt26PointsPerUnitAndQuadsEveryRing) {
  // Sides of length 1: 26 points each.
  const Mesh m = built(revolve(Revolve{rectangle(1, 2, -0.5f, 0.5f), 4, 1.0f}));
  expect_valid(m);
  EXPECT_EQ(m.positions.size(), 4u * 104u);
  EXPECT_EQ(m.tris.size(), 8u * 104u);
  // A square section about Z in four segments is a square ring: 2R^2 per
  // square of circumradius R, times the height.
  EXPECT_NEAR(signed_volume(m), 2.0 * (4.0 - 1.0), 1e-4);
  // Each segment takes the material of the profile point it starts at.
  std::set<uint32_t> mats;
  for (const Tri& t : m.tris) mats.insert(t.mat);
  EXPECT_EQ(mats, (std::set<uint32_t>{1, 2, 3, 4}));
}

TEST(Revolve, LongerSegmentsGetMorePoints) {
  // Sides of length 1, 2, 1, 2: 26 + 52 + 26 + 52 points.
  const Mesh m = built(revolve(Revolve{rectangle(1, 2, -1, 1), 4, 1.0f}));
  EXPECT_EQ(m.positions.size(), 4u * 156u);
  EXPECT_EQ(m.tris.size(), 8u * 156u);
}

TEST(Revolve, PartialArcAddsAClosingRingAndUvRunsAlongTheTurn) {
  const Mesh m = built(revolve(Revolve{rectangle(1, 2, -0.5f, 0.5f), 4, 0.5f}));
  const std::size_t points = 104;
  ASSERT_EQ(m.positions.size(), 3 * points);
  EXPECT_EQ(m.tris.size(), 2 * 2 * points);
  const float want_u[3] = {0.0f, 0.25f, 0.5f};
  for (std::size_t ring = 0; ring < 3; ++ring) {
    EXPECT_EQ(m.uvs[ring * points].x, want_u[ring]);
    EXPECT_EQ(m.uvs[ring * points].y, 0.0f);
  }
  // The last ring stands at half a turn: s = 1 at angle pi.
  EXPECT_NEAR(m.positions[2 * points].x, -1.0f, 1e-6f);
  EXPECT_NEAR(m.positions[2 * points].y, 0.0f, 1e-6f);
}

TEST(Revolve, AxisPointsMakeFansAndAxisSegmentsNothing) {
  // A unit square touching the axis along its left side.
  const Mesh m = built(revolve(Revolve{rectangle(0, 1, 0, 1), 8, 1.0f}));
  // 104 points; the left side's 26 points and the first point lie on the
  // axis: 26 axis-to-axis pairs give nothing, the two pairs touching the
  // axis one triangle each, the other 76 pairs two.
  EXPECT_EQ(m.tris.size(), 8u * (76 * 2 + 2));
  EXPECT_NEAR(signed_volume(m), 4 * std::sin(std::numbers::pi / 4), 1e-4);
  for (const Tri& t : m.tris) EXPECT_GT(glm::length(normal_of(m, t)), 0.0f);
}

TEST(Revolve, NothingToTurn) {
  EXPECT_TRUE(built(revolve(Revolve{rectangle(1, 2, 0, 1), 0, 1.0f})).positions.empty());
  EXPECT_TRUE(built(revolve(Revolve{{}, 16, 1.0f})).positions.empty());
}

TEST(Extrude, ChamferInsetIsClampedButTheDropIsNot) {
  const std::vector<std::array<float, 2>> square = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const Mesh m = built(extrude(Extrude{square, 0.0f, 1.0f, 0.8f, 6}));
  expect_valid(m);
  ASSERT_EQ(m.positions.size(), 14u);
  ASSERT_EQ(m.tris.size(), 24u);
  EXPECT_EQ(m.positions[0], glm::vec3(0.245f, 0.245f, 1.0f));  // ring A, inset 0.49 toward the middle
  EXPECT_EQ(m.positions[4], glm::vec3(0.0f, 0.0f, 0.6f));      // ring B, dropped 0.4
  EXPECT_EQ(m.positions[8], glm::vec3(0.0f, 0.0f, 0.0f));      // ring C
  EXPECT_EQ(m.positions[12], glm::vec3(0.5f, 0.5f, 1.0f));     // top centre
  EXPECT_EQ(m.positions[13], glm::vec3(0.5f, 0.5f, 0.0f));     // bottom centre
  EXPECT_GT(signed_volume(m), 0.0);

  // A negative chamfer raises ring B above the top and insets nothing.
  const Mesh raised = built(extrude(Extrude{square, 0.0f, 2.0f, -0.5f, 6}));
  EXPECT_EQ(raised.positions[0], glm::vec3(0.0f, 0.0f, 2.0f));
  EXPECT_EQ(raised.positions[4], glm::vec3(0.0f, 0.0f, 2.5f));
}

TEST(Extrude, ACounterClockwiseOutlineGivesAClosedOutwardPrism) {
  const std::vector<std::array<float, 2>> hexagon = {{1, 0}, {0.5f, 0.866f}, {-0.5f, 0.866f},
                                                     {-1, 0}, {-0.5f, -0.866f}, {0.5f, -0.866f}};
  const Mesh m = built(extrude(Extrude{hexagon, -0.5f, 0.5f, 0.1f, 0}));
  EXPECT_GT(signed_volume(m), 0.0);
  // Every edge is shared by two triangles running opposite ways.
  using Edge = std::array<float, 6>;
  std::map<Edge, int> edges;
  for (const Tri& t : m.tris) {
    const glm::vec3 c[3] = {m.positions[t.a], m.positions[t.b], m.positions[t.c]};
    for (int k = 0; k < 3; ++k) {
      const glm::vec3 a = c[k], b = c[(k + 1) % 3];
      ++edges[Edge{a.x, a.y, a.z, b.x, b.y, b.z}];
    }
  }
  for (const auto& [e, count] : edges) {
    EXPECT_EQ(count, 1);
    EXPECT_EQ(edges.count(Edge{e[3], e[4], e[5], e[0], e[1], e[2]}), 1u);
  }
}

TEST(Extrude, FewerThanThreePointsMakeNothing) {
  EXPECT_TRUE(built(extrude(Extrude{{{0, 0}, {1, 0}}, 0, 1, 0, 0})).positions.empty());
}

TEST(Icosphere, LevelsSplitEveryTriangleIntoFourOnTheUnitSphere) {
  struct Case {
    uint32_t levels;
    std::size_t vertices, triangles;
  };
  for (const Case& c : std::vector<Case>{{0, 12, 20}, {1, 42, 80}, {4, 2562, 5120}}) {
    SCOPED_TRACE(c.levels);
    const gem::Icosphere s = gem::icosphere(c.levels);
    EXPECT_EQ(s.positions.size(), c.vertices);
    ASSERT_EQ(s.tris.size(), c.triangles);
    for (const glm::vec3& p : s.positions) EXPECT_NEAR(glm::length(p), 1.0f, 1e-6f);
    // Midpoints are shared: each directed edge occurs once, and its
    // reverse once, so the sphere is closed and consistently wound.
    std::set<std::pair<uint32_t, uint32_t>> directed;
    for (const auto& t : s.tris)
      for (int k = 0; k < 3; ++k) EXPECT_TRUE(directed.insert({t[k], t[(k + 1) % 3]}).second);
    for (const auto& [a, b] : directed) EXPECT_TRUE(directed.count({b, a}));
  }
}

TEST(Rock, FlatShadedDisplacedIcosphere) {
  const Mesh m = rock_op(Rock{7, 2.0f, 3});
  expect_valid(m);
  ASSERT_EQ(m.positions.size(), 3u * 5120u);
  ASSERT_EQ(m.tris.size(), 5120u);
  for (std::size_t k = 0; k < m.tris.size(); ++k) {
    const uint32_t first = static_cast<uint32_t>(3 * k);
    EXPECT_EQ(m.tris[k], (Tri{first, first + 1, first + 2, 3}));
  }
  EXPECT_GT(signed_volume(m), 0.0);
  // The noise moves the radius by at most 30 %, then the axes are
  // stretched by 1.18, 0.8 and 1.02.
  for (const glm::vec3& p : m.positions) {
    const float r = glm::length(glm::vec3(p.x / 1.18f, p.y / 0.8f, p.z / 1.02f));
    EXPECT_GE(r, 2.0f * 0.7f);
    EXPECT_LE(r, 2.0f * 1.3f);
  }
}

TEST(Rock, TheSeedDecidesTheShape) {
  EXPECT_EQ(rock_op(Rock{7, 1.0f, 0}), rock_op(Rock{7, 1.0f, 0}));
  EXPECT_NE(rock_op(Rock{7, 1.0f, 0}).positions, rock_op(Rock{8, 1.0f, 0}).positions);
}

TEST(Poly, MadeOnlyFromThreeOrMoreNonCollinearVertices) {
  EXPECT_FALSE(Poly::make({{0, 0, 0}, {1, 0, 0}}, 0));
  EXPECT_FALSE(Poly::make({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 0));
  EXPECT_FALSE(Poly::make({{0, 0, 0}, {1e-8f, 0, 0}, {0, 1e-8f, 0}}, 0));  // |n|^2 = 1e-32
  const auto p = Poly::make({{0, 0, 2}, {2, 0, 2}, {2, 2, 2}, {0, 2, 2}}, 4);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->normal, glm::vec3(0, 0, 1));
  EXPECT_EQ(p->w, 2.0f);
  EXPECT_EQ(p->mat, 4u);
  EXPECT_EQ(p->verts.size(), 4u);
}

}  // namespace
}  // namespace morvane::ops
