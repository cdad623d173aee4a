// The sweep generators: spline sampling, value noise, helices, swept tubes
// (transported frames, shaped sections, caps) and lathes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include <glm/geometric.hpp>

#include "sweep/sweep.h"

namespace morvane::sweep {
namespace {

constexpr float kTau = 2.0f * std::numbers::pi_v<float>;

// Unnormalised, and its direction follows the winding x, y, z, so tests use only its sign against
// a reference direction.
glm::vec3 face_normal(const Mesh& m, const glm::uvec4& t) {
  return glm::cross(m.positions[t.y] - m.positions[t.x], m.positions[t.z] - m.positions[t.x]);
}

glm::vec3 centroid(const Mesh& m, const glm::uvec4& t) {
  return (m.positions[t.x] + m.positions[t.y] + m.positions[t.z]) / 3.0f;
}

// The distance of p from the line through o along the unit a.
float off_axis(glm::vec3 p, glm::vec3 o, glm::vec3 a) {
  // Subtracts the part of d along a; the result is a true distance only when a has unit length.
  const glm::vec3 d = p - o;
  return glm::length(d - a * glm::dot(d, a));
}

// Five points make four segments of seven samples plus the final point, 29 in all, with control
// point j landing exactly at index 7j.
TEST(Catmull, PassesThroughEveryControlPointWithCountSamplesPerSegment) {
  const std::vector<glm::vec3> pts{{0, 0, 0}, {1, 2, 0}, {3, 1, 1}, {4, -1, 0}, {6, 0, 2}};
  const std::vector<glm::vec3> out = catmull(pts, 7);
  ASSERT_EQ(out.size(), 7u * 4 + 1);
  for (std::size_t j = 0; j < pts.size(); ++j) EXPECT_EQ(out[7 * j], pts[j]) << j;
}

// Ten segments of 52 samples plus the last point: 10 * 52 + 1 = 521.
TEST(Catmull, ElevenPointsAtFiftyTwoGiveFiveHundredTwentyOne) {
  std::vector<glm::vec3> pts;
  for (int i = 0; i < 11; ++i) pts.push_back({std::sin(0.5f * i), std::cos(0.3f * i), 0.1f * i});
  const std::vector<glm::vec3> out = catmull(pts, 52);
  ASSERT_EQ(out.size(), 521u);
  EXPECT_EQ(out.front(), pts.front());
  EXPECT_EQ(out.back(), pts.back());
}

TEST(Catmull, EvenlySpacedCollinearPointsSampleTheLineEvenly) {
  // With the ends repeated as their own neighbours the first and last
  // segments ease in and out; the middle one is linear.
  const std::vector<glm::vec3> pts{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
  const std::vector<glm::vec3> out = catmull(pts, 4);
  // Samples 4 to 7 form the middle segment, from x = 1 in steps of 0.25.
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[4 + k].x, 1.0f + 0.25f * k, 1e-6f) << k;
  for (const glm::vec3& p : out) EXPECT_EQ(p.y, 0.0f);
}

// An empty list and a single point are returned as given rather than sampled.
TEST(Catmull, FewerThanTwoPointsComeBackUnchanged) {
  EXPECT_TRUE(catmull({}, 8).empty());
  const std::vector<glm::vec3> one{{1, 2, 3}};
  EXPECT_EQ(catmull(one, 8), one);
}

TEST(ValueNoise, LatticePointsTakeTheirCornerHash) {
  // An independent evaluation of the corner hash at (ix, iy).
  auto corner = [](int32_t ix, int32_t iy) {
    // Integer corners are hashed with a xorshift mix; the low 16 bits are scaled to [-1, 1].
    uint32_t w = (static_cast<uint32_t>(ix) * 1973u) ^ (static_cast<uint32_t>(iy) * 9277u) ^ 0x6547u;
    w ^= w << 13;
    w ^= w >> 17;
    w ^= w << 5;
    return static_cast<float>(w & 0xFFFFu) / 65535.0f * 2.0f - 1.0f;
  };
  // Exact equality holds because at a lattice point the blend weights are zero and one.
  for (int32_t ix : {-3, 0, 1, 17})
    for (int32_t iy : {-5, 0, 2, 40})
      EXPECT_EQ(vnoise2(static_cast<float>(ix), static_cast<float>(iy)), corner(ix, iy)) << ix << "," << iy;
}

TEST(ValueNoise, StaysInRangeAndIsContinuous) {
  for (int i = 0; i < 400; ++i) {
    const float x = -7.3f + 0.0371f * i, y = 3.1f - 0.0213f * i;
    const float v = vnoise2(x, y);
    EXPECT_GE(v, -1.0f);
    EXPECT_LE(v, 1.0f);
    EXPECT_NEAR(vnoise2(x + 1e-4f, y), v, 1e-3f);
  }
  // Far and non-finite inputs give numbers, not traps.
  EXPECT_TRUE(std::isfinite(vnoise2(3e9f, -3e9f)));
  // A NaN input may give NaN but must never give an infinity.
  EXPECT_FALSE(std::isinf(vnoise2(NAN, 0.0f)));
}

TEST(Helix, CountsRadiusPitchAndPhase) {
  struct Case {
    float turns;
    std::size_t points;
  };
  // Each case pins the point count the helix takes for that many turns, down to a single point for
  // a twentieth of a turn.
  for (Case c : {Case{0.78f, 11}, Case{1.7f, 24}, Case{1.0f, 15}, Case{0.05f, 1}}) {
    const glm::vec3 centre{0.5f, -1.0f, 2.0f};
    const glm::vec3 axis = glm::normalize(glm::vec3(0.3f, 1.0f, 0.2f));
    // The axis has length three, yet the radius and the rise below come out the same, so only its
    // direction is used; the fourth argument is the rise per turn.
    const std::vector<glm::vec3> pts = helix(centre, axis * 3.0f, c.turns, 0.2f, 0.7f);
    ASSERT_EQ(pts.size(), c.points) << c.turns;
    for (std::size_t i = 0; i < pts.size(); ++i) EXPECT_NEAR(off_axis(pts[i], centre, axis), 0.315f, 1e-5f);
    // A one-point helix has no rise to measure, so only its radius is checked.
    if (pts.size() > 1) {
      EXPECT_NEAR(glm::dot(pts.back() - pts.front(), axis), c.turns * 0.2f, 1e-5f) << c.turns;
    }
  }
  // The phase turns the first point about the axis: (U, V) with U = A x Z.
  const std::vector<glm::vec3> a = helix({0, 0, 0}, {0, 1, 0}, 1.0f, 0.0f, 0.0f);
  const std::vector<glm::vec3> b = helix({0, 0, 0}, {0, 1, 0}, 1.0f, 0.0f, kTau / 4);
  EXPECT_NEAR(a[0].x, 0.315f, 1e-6f);  // (0, 1, 0) x (0, 0, 1) = (1, 0, 0)
  EXPECT_NEAR(b[0].z, -0.315f, 1e-6f);  // V = A x U = (0, 0, -1)
}

TEST(Tube, CountsAndOrderOfVerticesAndTriangles) {
  const std::vector<glm::vec3> path{{0, 0, 0}, {1, 0, 0}, {2, 0.5f, 0}, {3, 0.5f, 0.5f}};
  const Mesh m = sweep_tube(path, [](float) { return 0.2f; }, {.sides = 9, .mat = 16});
  // Four rings of nine plus the two cap centres; three segments give 3 * 9 * 2 side triangles and
  // each cap a fan of nine.
  ASSERT_EQ(m.positions.size(), 4u * 9 + 2);
  ASSERT_EQ(m.normals.size(), m.positions.size());
  ASSERT_EQ(m.uvs.size(), m.positions.size());
  ASSERT_EQ(m.tris.size(), 3u * 9 * 2 + 2 * 9);
  for (const glm::uvec4& t : m.tris) EXPECT_EQ(t.w, 16u);
  // The caps' centres follow the rings and sit 0.92 r beyond the ends.
  EXPECT_NEAR(glm::distance(m.positions[36], path[0]), 0.92f * 0.2f, 1e-6f);
  EXPECT_NEAR(glm::distance(m.positions[37], path[3]), 0.92f * 0.2f, 1e-6f);
  // The start-cap fan follows the 54 side triangles and winds ring 0 backwards; the end-cap fan
  // starts at index 63 on ring 3, whose vertices begin at 27.
  EXPECT_EQ(m.tris[54], glm::uvec4(36, 1, 0, 16));
  EXPECT_EQ(m.tris[63], glm::uvec4(37, 27, 28, 16));
}

TEST(Tube, EveryFaceAndNormalPointsOutward) {
  // A bent path through all three axes, with a squashed, pinched section.
  std::vector<glm::vec3> path;
  for (int i = 0; i <= 30; ++i) {
    const float s = 0.1f * i;
    path.push_back({std::cos(s) * 2.0f, std::sin(s) * 2.0f, 0.3f * s});
  }
  const Mesh m = sweep_tube(path, [](float u) { return 0.15f + 0.1f * u; },
                            {.sides = 24, .mat = 1, .aspect = 0.74f, .pinch = 0.38f, .uv_scale = 1.0f});
  // Thirty segments of 24 sides, two triangles per quad: 1440 side triangles, before the caps.
  const std::size_t sides = 24, side_tris = 30 * sides * 2;
  for (std::size_t f = 0; f < side_tris; ++f) {
    const glm::uvec4 t = m.tris[f];
    // The first vertex's ring picks the path point used as the centre when judging outward.
    const std::size_t ring = t.x / sides;
    const glm::vec3 out = centroid(m, t) - path[ring];
    EXPECT_GT(glm::dot(face_normal(m, t), out), 0.0f) << f;
    for (uint32_t v : {t.x, t.y, t.z}) EXPECT_GT(glm::dot(m.normals[v], m.positions[v] - path[v / sides]), 0.0f);
  }
  // The start cap must face against the first tangent and the end cap along the last one;
  // start-cap triangles come before end-cap ones.
  const glm::vec3 t0 = glm::normalize(path[1] - path[0]);
  const glm::vec3 t1 = glm::normalize(path[30] - path[29]);
  for (std::size_t k = 0; k < sides; ++k) {
    EXPECT_LT(glm::dot(face_normal(m, m.tris[side_tris + k]), t0), 0.0f) << k;
    EXPECT_GT(glm::dot(face_normal(m, m.tris[side_tris + sides + k]), t1), 0.0f) << k;
  }
}

TEST(Tube, SectionFollowsRadiusAspectAndPinch) {
  const std::vector<glm::vec3> path{{0, 0, 0}, {0, 0, 1}, {0, 0, 2}};
  // The radius is called with u from 0 to 1 along the path, so for three points r is 0.5, 1.0 and
  // 1.5.
  const Mesh m = sweep_tube(path, [](float u) { return 0.5f + u; }, {.sides = 4, .aspect = 0.5f, .pinch = 0.2f});
  // Along +Z the frame starts from T x (0, 1, 0) = (-1, 0, 0), B = T x N.
  const glm::vec3 n{-1, 0, 0}, b{0, -1, 0};
  for (int i = 0; i < 3; ++i) {
    const float r = 0.5f + 0.5f * i;
    const glm::vec3 c = path[static_cast<std::size_t>(i)];
    EXPECT_NEAR(glm::distance(m.positions[4 * i + 0], c + n * r), 0.0f, 1e-6f) << i;
    // theta = 90 degrees: the second axis, scaled by aspect and pinched fully.
    EXPECT_NEAR(glm::distance(m.positions[4 * i + 1], c + b * (0.5f * r * 0.8f)), 0.0f, 1e-6f) << i;
  }
}

TEST(Tube, TransportedFrameDoesNotTwistInAPlane) {
  // A path in the plane z = 0: the first frame vector T x Z lies in the
  // plane and transport keeps it there, so vertex 0 of every ring does too.
  std::vector<glm::vec3> path;
  for (int i = 0; i <= 40; ++i) path.push_back({std::cos(0.12f * i) * (1.0f + 0.02f * i), std::sin(0.12f * i), 0.0f});
  const Mesh m = sweep_tube(path, [](float) { return 0.1f; }, {.sides = 8});
  for (std::size_t i = 0; i <= 40; ++i) EXPECT_NEAR(m.positions[i * 8].z, 0.0f, 1e-5f) << i;
}

TEST(Tube, TextureRunsAroundAndAlong) {
  const std::vector<glm::vec3> path{{0, 0, 0}, {3, 0, 0}, {3, 4, 0}};
  // The along coordinate is arc length times uv_scale: ring 1 is 3 along, giving 6, and ring 2 is
  // 3 + 4 = 7 along, giving 14.
  const Mesh m = sweep_tube(path, [](float) { return 0.1f; }, {.sides = 5, .uv_scale = 2.0f});
  for (int k = 0; k < 5; ++k) {
    EXPECT_FLOAT_EQ(m.uvs[k].x, k / 5.0f);
    EXPECT_FLOAT_EQ(m.uvs[5 + k].y, 6.0f);
    EXPECT_FLOAT_EQ(m.uvs[10 + k].y, 14.0f);
  }
}

TEST(Tube, TooShortPathsAndTooFewSidesGiveNothing) {
  const std::vector<glm::vec3> one{{0, 0, 0}};
  const std::vector<glm::vec3> two{{0, 0, 0}, {1, 0, 0}};
  EXPECT_EQ(sweep_tube(one, [](float) { return 1.0f; }, {.sides = 8}), Mesh{});
  EXPECT_EQ(sweep_tube(two, [](float) { return 1.0f; }, {.sides = 2}), Mesh{});
  // Two points with three sides give one segment of 3 * 2 triangles plus two caps of three: 12.
  EXPECT_EQ(sweep_tube(two, [](float) { return 1.0f; }, {.sides = 3}).tris.size(), 12u);
}

TEST(Lathe, CountsRadiusFieldAndOutwardFaces) {
  // A tilted axis, and one along Z (U then comes from A x X).
  for (glm::vec3 axis : {glm::vec3(0.08185005f, 0.9966446f, 0.0f), glm::vec3(0, 0, 2)}) {
    const glm::vec3 o{0.5f, -1.0f, 0.25f};
    const glm::vec3 a = glm::normalize(axis);
    auto radius = [](float h, float f) { return 0.2f + 0.3f * h + 0.02f * std::sin(kTau * f); };
    const uint32_t rings = 6, sides = 16;
    // The last argument is the height along the normalised axis, so the length of (0, 0, 2) does
    // not stretch the lathe; 15 is the material.
    const Mesh m = lathe(o, axis, rings, sides, radius, 15, 0.7f);
    // Seven rings of 16 plus two cap blocks of 17: 146 vertices; 192 side triangles plus 32 cap
    // triangles.
    ASSERT_EQ(m.positions.size(), (rings + 1) * sides + 2 * (sides + 1));
    ASSERT_EQ(m.tris.size(), rings * sides * 2 + 2 * sides);
    for (uint32_t i = 0; i <= rings; ++i)
      for (uint32_t k = 0; k < sides; ++k) {
        const uint32_t v = i * sides + k;
        const float h = 0.7f * static_cast<float>(i) / rings;
        EXPECT_NEAR(glm::dot(m.positions[v] - o, a), h, 1e-5f);
        EXPECT_NEAR(off_axis(m.positions[v], o, a), radius(h, static_cast<float>(k) / sides), 1e-5f);
        // Strips the axial part of the offset so only the radial direction is compared with the
        // normal.
        const glm::vec3 out = m.positions[v] - o - a * glm::dot(m.positions[v] - o, a);
        EXPECT_GT(glm::dot(m.normals[v], out), 0.0f) << v;
        EXPECT_NEAR(glm::length(m.normals[v]), 1.0f, 1e-5f);
      }
    for (std::size_t f = 0; f < rings * sides * 2; ++f) {
      const glm::vec3 c = centroid(m, m.tris[f]);
      const glm::vec3 out = c - o - a * glm::dot(c - o, a);
      EXPECT_GT(glm::dot(face_normal(m, m.tris[f]), out), 0.0f) << f;
    }
    // Cap fans follow the side triangles: the bottom fan faces down the axis, then the top fan
    // faces up it.
    for (std::size_t k = 0; k < sides; ++k) {
      EXPECT_LT(glm::dot(face_normal(m, m.tris[rings * sides * 2 + k]), a), 0.0f) << k;
      EXPECT_GT(glm::dot(face_normal(m, m.tris[rings * sides * 2 + sides + k]), a), 0.0f) << k;
    }
    // The first vertex of each cap block of sides + 1 carries the cap's normal, -a at the bottom
    // and a at the top.
    EXPECT_LT(glm::distance(m.normals[(rings + 1) * sides], -a), 1e-6f);
    EXPECT_LT(glm::distance(m.normals[(rings + 1) * sides + sides + 1], a), 1e-6f);
  }
}

TEST(Lathe, ZeroRingsOrTooFewSidesGiveNothing) {
  auto r = [](float, float) { return 1.0f; };
  // Zero rings, or only two sides, give an empty mesh rather than a degenerate one.
  EXPECT_EQ(lathe({0, 0, 0}, {0, 1, 0}, 0, 8, r, 1, 1.0f), Mesh{});
  EXPECT_EQ(lathe({0, 0, 0}, {0, 1, 0}, 3, 2, r, 1, 1.0f), Mesh{});
}

TEST(Merge, AppendsAndRenumbers) {
  auto r = [](float, float) { return 1.0f; };
  Mesh a = lathe({0, 0, 0}, {0, 1, 0}, 1, 3, r, 2, 1.0f);
  const Mesh b = lathe({5, 0, 0}, {0, 1, 0}, 1, 3, r, 7, 1.0f);
  const std::size_t na = a.positions.size(), ta = a.tris.size();
  // Merge appends b's vertices and shifts its indices by the vertex count a had, keeping b's
  // material in w.
  a.merge(b);
  ASSERT_EQ(a.positions.size(), na + b.positions.size());
  ASSERT_EQ(a.tris.size(), ta + b.tris.size());
  for (std::size_t f = 0; f < b.tris.size(); ++f) {
    const glm::uvec4 t = a.tris[ta + f];
    // The renumbered triangle keeps b's material 7, not a's material 2.
    EXPECT_EQ(t, glm::uvec4(b.tris[f].x + na, b.tris[f].y + na, b.tris[f].z + na, 7u));
    EXPECT_EQ(a.positions[t.x], b.positions[b.tris[f].x]);
  }
}

}  // namespace
}  // namespace morvane::sweep
