// The avatar mesh primitives: triangle counts, winding, normals and the
// degenerate inputs that must not leave a bad normal behind.
#include "avatar/builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <glm/geometric.hpp>

namespace morvane::avatar {
namespace {

// Every builder invariant: three fresh vertices per triangle, material 64 +
// k, unit normals, finite positions and texture coordinates.
void expect_well_formed(const Builder& b, uint32_t k) {
  // Triangle t has to be exactly (3t, 3t + 1, 3t + 2, 64 + k), with no vertex shared. For t = 2
  // and k = 3 that is (6, 7, 8, 67).
  ASSERT_EQ(b.positions.size(), b.tris.size() * 3);
  ASSERT_EQ(b.normals.size(), b.positions.size());
  ASSERT_EQ(b.uvs.size(), b.positions.size());
  for (std::size_t t = 0; t < b.tris.size(); ++t) {
    const glm::uvec4 tri = b.tris[t];
    EXPECT_EQ(tri, glm::uvec4(3 * t, 3 * t + 1, 3 * t + 2, 64 + k));
  }
  for (std::size_t v = 0; v < b.positions.size(); ++v) {
    EXPECT_NEAR(glm::length(b.normals[v]), 1.0f, 1e-5f) << v;
    EXPECT_TRUE(std::isfinite(b.positions[v].x) && std::isfinite(b.positions[v].y) && std::isfinite(b.positions[v].z));
    EXPECT_TRUE(std::isfinite(b.uvs[v].x) && std::isfinite(b.uvs[v].y));
  }
}

TEST(AvatarBuilder, EllipsoidTriangleCountsAndShape) {
  const struct {
    uint32_t segments, rings;
  } cases[] = {{12, 8}, {28, 18}, {10, 7}, {32, 22}, {3, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.segments << "x" << c.rings);
    Builder b;
    const glm::vec3 centre(0.5f, 2.0f, -1.0f), radii(0.3f, 0.6f, 0.2f);
    b.ellipsoid(centre, radii, 3, c.segments, c.rings);
    // The count is segments x (2 x rings - 2). A 12 x 8 ellipsoid gives 12 x 14 = 168 triangles,
    // and the smallest case, 3 x 2, gives 6.
    EXPECT_EQ(b.tris.size(), c.segments * (2 * c.rings - 2));
    expect_well_formed(b, 3);
    for (std::size_t v = 0; v < b.positions.size(); ++v) {
      // On the surface, and every normal points out of it.
      const glm::vec3 q = (b.positions[v] - centre) / radii;
      EXPECT_NEAR(glm::dot(q, q), 1.0f, 1e-5f);
      EXPECT_GT(glm::dot(b.normals[v], b.positions[v] - centre), 0.0f);
    }
    // Counter-clockwise seen from outside.
    for (const glm::uvec4& t : b.tris) {
      const glm::vec3 a = b.positions[t.x], p = b.positions[t.y], q = b.positions[t.z];
      // The face normal, taken from the edge cross product, must point to the same side as the
      // vector from the centre to the triangle's centroid (scaled by 3).
      EXPECT_GE(glm::dot(glm::cross(p - a, q - a), a + p + q - 3.0f * centre), 0.0f);
    }
  }
}

TEST(AvatarBuilder, RotatedEllipsoidKeepsItsPoleAlongTheTurnedAxis) {
  Builder b;
  // A quarter turn about Z takes the +Y pole to -X.
  const glm::quat quarter(std::cos(0.7853982f), 0.0f, 0.0f, std::sin(0.7853982f));
  b.ellipsoid({1, 1, 1}, {0.1f, 0.5f, 0.1f}, 0, 8, 4, quarter);
  float min_x = 10;
  for (const glm::vec3& p : b.positions) min_x = std::min(min_x, p.x);
  EXPECT_NEAR(min_x, 0.5f, 1e-5f);
}

TEST(AvatarBuilder, LoftTriangleCountsAndOutwardNormals) {
  const Ring rings[] = {{2.0f, 0.4f, 0.2f}, {1.9f, 0.5f, 0.25f}, {1.5f, 0.3f, 0.2f}, {1.4f, 0.3f, 0.2f}, {1.3f, 0.2f, 0.1f}};
  for (std::size_t n = 2; n <= 5; ++n) {
    for (uint32_t segments : {18u, 20u}) {
      Builder b;
      b.loft(std::span(rings, n), 6, segments);
      // Each pair of adjacent rings adds two triangles per segment. Five rings with 20 segments
      // give 2 x 20 x 4 = 160.
      EXPECT_EQ(b.tris.size(), 2 * segments * (n - 1));
      expect_well_formed(b, 6);
      for (std::size_t v = 0; v < b.positions.size(); ++v) {
        // Loft normals are horizontal and point away from the Y axis.
        EXPECT_EQ(b.normals[v].y, 0.0f);
        EXPECT_GT(b.normals[v].x * b.positions[v].x + b.normals[v].z * b.positions[v].z, 0.0f);
      }
    }
  }
  Builder single;
  // A single ring has nothing to join, so it adds no triangles.
  single.loft(std::span(rings, 1), 6, 20);
  EXPECT_TRUE(single.tris.empty());
}

// A curving strand that drops 0.3 in y per point. Every point has width factor 1 except the last,
// which has 0.
std::vector<HairPoint> strand(std::size_t n) {
  std::vector<HairPoint> points;
  for (std::size_t i = 0; i < n; ++i) {
    const float f = static_cast<float>(i);
    points.push_back({{0.1f * f, 3.0f - 0.3f * f, 0.05f * f * f}, i + 1 == n ? 0.0f : 1.0f});
  }
  return points;
}

TEST(AvatarBuilder, HairTubeTriangleCounts) {
  const struct {
    std::size_t points;
    std::size_t triangles;
  } cases[] = {{6, 610}, {7, 730}, {2, 130}};
  for (const auto& c : cases) {
    Builder b;
    b.hair_curve(strand(c.points), {1, 0, 0}, 8, 0.2f, 0.08f);
    EXPECT_EQ(b.tris.size(), c.triangles) << c.points;
    expect_well_formed(b, 8);
  }
  Builder one;
  // A single point has no segment and gives an empty mesh.
  one.hair_curve(strand(1), {1, 0, 0}, 1, 0.2f, 0.08f);
  EXPECT_TRUE(one.tris.empty());
}

TEST(AvatarBuilder, HairTubeStartsAtTheFirstPointAndEndsAtTheLast) {
  Builder b;
  const std::vector<HairPoint> points = strand(6);
  b.hair_curve(points, {1, 0, 0}, 1, 0.2f, 0.08f);
  // The cap's centre is the first control point; the tube closes to the
  // last one, whose width factor is 0.
  const std::size_t cap = b.tris.size() - 10;
  bool centre_found = false;
  for (int c = 0; c < 3; ++c) centre_found |= b.positions[b.tris[cap][c]] == points[0].position;
  EXPECT_TRUE(centre_found);
  const glm::vec3 tip = points.back().position;
  float nearest = 1e9f;
  for (const glm::vec3& p : b.positions) nearest = std::min(nearest, glm::length(p - tip));
  EXPECT_LT(nearest, 1e-5f);
}

TEST(AvatarBuilder, DegenerateStrandsGiveUnitNormals) {
  // Coincident control points (no tangent), a reference along the tangent
  // and huge width factors: no NaN, no zero normal.
  const std::vector<std::vector<HairPoint>> cases = {
      {{{0, 1, 0}, 1}, {{0, 1, 0}, 1}, {{0, 1, 0}, 0}},
      {{{0, 2, 0}, 5}, {{0, 1, 0}, 5}, {{0, 0, 0}, 0}},
      {{{0, 0, 0}, 1}, {{1, 0, 0}, 1}, {{0, 0, 0}, 1}, {{1, 0, 0}, 0}},
  };
  for (const auto& points : cases) {
    Builder b;
    b.hair_curve(points, {0, 1, 0}, 1, 0.2f, 0.08f);
    // The same 120 per segment plus 10 holds even when the strand has no usable tangent.
    EXPECT_EQ(b.tris.size(), 120 * (points.size() - 1) + 10);
    expect_well_formed(b, 1);
  }
}

TEST(AvatarBuilder, TriAgreesWithItsNormals) {
  const glm::vec3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);  // counter-clockwise about +Z
  const struct {
    glm::vec3 normal;
    bool swapped;
  } cases[] = {{{0, 0, 1}, false}, {{0, 0, -1}, true}, {{0.2f, 0, -3}, true}, {{0, 0, 0}, false}};
  for (const auto& c_ : cases) {
    Builder m;
    m.tri(2, {a, c_.normal, {0, 0}}, {b, c_.normal, {1, 0}}, {c, c_.normal, {0, 1}});
    ASSERT_EQ(m.positions.size(), 3u);
    EXPECT_EQ(m.positions[0], a);
    EXPECT_EQ(m.positions[1], c_.swapped ? c : b);
    EXPECT_EQ(m.positions[2], c_.swapped ? b : c);
    EXPECT_EQ(m.uvs[1], c_.swapped ? glm::vec2(0, 1) : glm::vec2(1, 0));
    // Material 2 is stored as 64 + 2 = 66.
    EXPECT_EQ(m.tris[0].w, 66u);
    expect_well_formed(m, 2);
  }
}

TEST(AvatarBuilder, NormalsThatCannotBeNormalisedTakeTheFaceNormal) {
  const float nan = std::nanf("");
  const struct {
    glm::vec3 a_normal;
    glm::vec3 positions[3];
    glm::vec3 want;
  } cases[] = {
      {{0, 0, 0}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 0, 1}},
      {{nan, 0, 1}, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 0, -1}},
      {{INFINITY, 0, 0}, {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, {0, 1, 0}},
      // No area either: up.
      {{0, 0, 0}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    Builder m;
    m.tri(0, {c.positions[0], c.a_normal, {}}, {c.positions[1], {}, {}}, {c.positions[2], {}, {}});
    for (const glm::vec3& n : m.normals) EXPECT_EQ(n, c.want);
  }
  // A tiny triangle still gets a unit face normal.
  Builder tiny;
  // The raw cross product here is about 1e-40, yet the result is still exactly +Z.
  tiny.tri(0, {{0, 0, 0}, {}, {}}, {{1e-20f, 0, 0}, {}, {}}, {{0, 1e-20f, 0}, {}, {}});
  for (const glm::vec3& n : tiny.normals) EXPECT_EQ(n, glm::vec3(0, 0, 1));
}

TEST(AvatarBuilder, ShortestArc) {
  const glm::vec3 up(0, 1, 0);
  // The targets cover the identity, a right angle, the exact opposite direction and a
  // near-opposite one. Each must be reached from up to within 1e-5.
  const glm::vec3 targets[] = {{0, 1, 0}, {1, 0, 0}, {0, -1, 0}, glm::normalize(glm::vec3(0.03f, -0.41f, -0.02f))};
  for (const glm::vec3& to : targets) {
    const glm::vec3 got = shortest_arc(up, to) * up;
    EXPECT_NEAR(glm::length(got - to), 0.0f, 1e-5f);
  }
  // A zero target has no direction, so shortest_arc returns the identity.
  EXPECT_EQ(shortest_arc(up, glm::vec3(0.0f)), glm::quat(1, 0, 0, 0));
}

}  // namespace
}  // namespace morvane::avatar
