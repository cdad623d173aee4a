/*
 * Tests the mark builder: pattern turns a seed into 16 cell radii on a 4 by 4 grid, and field
 * evaluates a blended union of spheres at those cells. polygonise samples the field on a cubic
 * grid and meshes it with a 256-entry case table indexed by inside-corner bits. generate takes the
 * seed, subdiv and striation from a scene, resolution and smoothing map the last two onto grid
 * size and blend. build_radii and build_frame animate from a checker to pattern 0. Cell i sits at
 * column i % 4 and row i / 4.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <utility>

#include <glm/geometric.hpp>

#include "mark/cube_cases.h"
#include "mark/mark.h"

namespace morvane::mark {
namespace {

// Returns the mesh, or records the error text as a failure and returns an empty mesh so the test
// continues.
gem::GemMesh must(std::variant<gem::GemMesh, std::string> v) {
  if (auto* err = std::get_if<std::string>(&v)) ADD_FAILURE() << *err;
  return std::holds_alternative<gem::GemMesh>(v) ? std::get<gem::GemMesh>(std::move(v)) : gem::GemMesh{};
}

// Every directed edge used exactly once and its reverse exactly once: a
// closed surface, consistently wound, with every grid-edge vertex shared.
void expect_closed_and_oriented(const gem::GemMesh& m) {
  std::map<std::pair<uint32_t, uint32_t>, int> directed;
  for (const glm::uvec4& t : m.tris) {
    const uint32_t v[3] = {t.x, t.y, t.z};
    // Each triangle adds its three edges in winding order, so a neighbour wound the same way adds
    // the reverse edge.
    for (int i = 0; i < 3; ++i) ++directed[{v[i], v[(i + 1) % 3]}];
  }
  int bad = 0;
  for (const auto& [e, n] : directed) {
    auto rev = directed.find({e.second, e.first});
    if (n != 1 || rev == directed.end() || rev->second != 1) ++bad;
  }
  // A closed, consistently wound mesh leaves no edge flagged.
  EXPECT_EQ(bad, 0) << "of " << directed.size() << " directed edges";
}

// Seeds 0 to 4 pick the five patterns, and any larger seed, up to the largest uint32, gives
// pattern 4. A '#' marks a cell of kCellRadius and a '.' an empty cell.
TEST(MarkPattern, SeedsPickTheFivePatternsAndClampAtFour) {
  const struct {
    uint32_t seed;
    const char* rows;
  } cases[] = {
      {0, ".##.####.##.#..#"}, {1, "#...##...##...##"}, {2, "#####..##..#.##."},
      {3, "##.#...##...#.##"}, {4, "#.#..#.##.#..#.#"}, {9, "#.#..#.##.#..#.#"},
      {4294967295u, "#.#..#.##.#..#.#"},
  };
  for (const auto& c : cases) {
    const Radii r = pattern(c.seed);
    for (size_t i = 0; i < 16; ++i)
      EXPECT_EQ(r[i], c.rows[i] == '#' ? kCellRadius : 0.0f) << "seed " << c.seed << " cell " << i;
  }
}

// Resolution is 16 times subdiv clamped to [64, 160]: 4 gives 64, 5 gives 80, 9 gives 144, and 10
// and above give 160. Values whose product would wrap still give the cap.
TEST(MarkPattern, ResolutionHasAFloorAndACapWithoutWrapping) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 64}, {2, 64}, {4, 64}, {5, 80}, {9, 144}, {10, 160}, {20, 160},
      {0x10000000u, 160},  // 16 * this wraps to 0
      {0x10000001u, 160},  // ... and this to 16
      {4294967295u, 160},
  };
  for (auto [subdiv, want] : cases) EXPECT_EQ(resolution(subdiv), want) << subdiv;
}

// Striation becomes the smoothing only when it is above the threshold: 0.0002 passes, while
// 0.0001, zero, negatives, NaN and infinity fall back to kDefaultSmoothing.
TEST(MarkPattern, SmoothingComesFromStriationAboveTheThreshold) {
  const std::pair<float, float> cases[] = {
      {0.3f, 0.3f}, {0.0002f, 0.0002f}, {0.0001f, kDefaultSmoothing}, {0.0f, kDefaultSmoothing},
      {-1.0f, kDefaultSmoothing}, {NAN, kDefaultSmoothing}, {INFINITY, kDefaultSmoothing},
  };
  for (auto [striation, want] : cases) {
    scene::Params p;
    p.striation = striation;
    EXPECT_EQ(smoothing(p), want) << striation;
  }
}

TEST(MarkField, SmallSmoothingIsAPlainUnionAndTheDefaultBlends) {
  const Radii r = pattern(0);
  // Between cells 1 and 2 (top row, touching): the union is the nearer sphere.
  const float x = 0.0f, y = 0.1f, z = 1.5f;
  // Pattern 0 fills cells 1 and 2 of the top row, centred at x = -0.5 and 0.5 with z = 1.5. From
  // (0, 0.1, 1.5) each centre is sqrt(0.26), about 0.5099, away.
  const float e1 = std::sqrt(0.25f + y * y) - kCellRadius;  // both centres are 0.5 away in x
  EXPECT_NEAR(field(r, 1e-5f, x, y, z), e1, 1e-4f);
  EXPECT_LT(field(r, kDefaultSmoothing, x, y, z), e1 - 0.01f);
  // With no cells the field reports 1e9, outside everywhere.
  EXPECT_EQ(field(Radii{}, kDefaultSmoothing, x, y, z), 1e9f);
}

TEST(MarkPolygonise, PatternsAreClosedSurfacesWithSharedVertices) {
  // Two seeded patterns and both ends of the build animation, each meshed at resolution 40.
  const Radii fields[] = {pattern(0), pattern(3), build_radii(0.0f), build_radii(0.55f)};
  for (const Radii& r : fields) {
    const gem::GemMesh m = must(polygonise(r, 40, kMaterial, kDefaultSmoothing));
    ASSERT_FALSE(m.tris.empty());
    EXPECT_EQ(gem::check(m), std::nullopt);
    expect_closed_and_oriented(m);
  }
}

TEST(MarkPolygonise, ALoneInsideCornerIsCutOffByOneTriangleFacingAway) {
  const auto& cases = cube_cases();
  // An all-outside or all-inside cube crosses no surface.
  EXPECT_TRUE(cases[0].tris.empty());
  EXPECT_TRUE(cases[255].tris.empty());
  for (int c = 0; c < 8; ++c) {
    const auto& one = cases[1u << c].tris;
    ASSERT_EQ(one.size(), 1u) << c;
    // Bit 0 of the corner index is x, bit 1 is y and bit 2 is z.
    const glm::vec3 corner(float(c & 1), float((c >> 1) & 1), float((c >> 2) & 1));
    auto mid = [](uint8_t e) {
      const auto& ec = kEdgeCorners[e];
      const glm::vec3 a(float(ec[0] & 1), float((ec[0] >> 1) & 1), float((ec[0] >> 2) & 1));
      const glm::vec3 b(float(ec[1] & 1), float((ec[1] >> 1) & 1), float((ec[1] >> 2) & 1));
      return 0.5f * (a + b);
    };
    const glm::vec3 a = mid(one[0][0]), b = mid(one[0][1]), d = mid(one[0][2]);
    // A negative dot product means the triangle's normal points away from the single inside
    // corner, that is, out of the solid.
    EXPECT_LT(glm::dot(glm::cross(b - a, d - a), corner - a), 0.0f) << "corner " << c << " is inside";
  }
  // Complementary cases cross the same edges.
  for (int bits = 1; bits < 255; ++bits) {
    // Case 255 - bits swaps inside and outside, so the surface crosses the same cube edges.
    std::set<uint8_t> a, b;
    for (const auto& t : cases[bits].tris) a.insert(t.begin(), t.end());
    for (const auto& t : cases[255 - bits].tris) b.insert(t.begin(), t.end());
    EXPECT_EQ(a, b) << bits;
  }
}

TEST(MarkPolygonise, OneSphereLiesOnItsRadiusWithOutwardNormals) {
  Radii r{};
  r[5] = 0.5f;  // column 1, row 1: centre (-0.5, 0, 0.5)
  // Resolution 96 and material 7 are passed straight through, and the material shows in every
  // triangle's w.
  const gem::GemMesh m = must(polygonise(r, 96, 7, kDefaultSmoothing));
  ASSERT_FALSE(m.verts.empty());
  const glm::vec3 c(-0.5f, 0.0f, 0.5f);
  for (size_t i = 0; i < m.verts.size(); ++i) {
    const glm::vec3 p(m.verts[i]);
    EXPECT_NEAR(glm::length(p - c), 0.5f, 0.01f);
    // A dot product above 0.9 keeps each normal within about 26 degrees of the true sphere normal.
    EXPECT_GT(glm::dot(glm::vec3(m.norms[i]), glm::normalize(p - c)), 0.9f);
    EXPECT_EQ(m.verts[i].w, 0.0f);
  }
  for (const glm::uvec4& t : m.tris) EXPECT_EQ(t.w, 7u);
}

TEST(MarkPolygonise, NoSurfaceGivesAnEmptyMeshAndHugeGridsAreRefused) {
  EXPECT_TRUE(must(polygonise(Radii{}, 32, kMaterial, kDefaultSmoothing)).tris.empty());
  // A huge smoothing pulls the whole field below zero: all inside, no surface.
  EXPECT_TRUE(must(polygonise(pattern(0), 32, kMaterial, 1e6f)).tris.empty());
  // A resolution of four billion is refused with "too large" instead of being allocated.
  auto huge = polygonise(pattern(0), 4000000000u, kMaterial, kDefaultSmoothing);
  ASSERT_TRUE(std::holds_alternative<std::string>(huge));
  EXPECT_NE(std::get<std::string>(huge).find("too large"), std::string::npos);
}

// A resolution of 3 is raised to 16, so both calls yield identical vertices.
TEST(MarkPolygonise, ResolutionsBelowSixteenUseSixteen) {
  EXPECT_EQ(must(polygonise(pattern(2), 3, kMaterial, 0.1f)).verts,
            must(polygonise(pattern(2), 16, kMaterial, 0.1f)).verts);
}

TEST(MarkGenerate, RecipeMeshUsesSeedSubdivAndPorcelain) {
  // Seed 9 clamps to pattern 4 and subdiv 2 floors to resolution 64, which the comparison below
  // relies on.
  scene::GemScene s = theme("tire").scene;
  s.params.seed = 9;
  s.params.subdiv = 2;
  // The recipe's record keeps the default params.striation of 1, which is
  // its smoothing: a strongly blended mark.
  EXPECT_EQ(s.params.striation, 1.0f);
  const gem::GemMesh m = must(generate(s));
  EXPECT_EQ(m.verts, must(polygonise(pattern(4), 64, kMaterial, 1.0f)).verts);
  s.params.striation = 0.0f;
  EXPECT_EQ(must(generate(s)).verts, must(polygonise(pattern(4), 64, kMaterial, kDefaultSmoothing)).verts);
  // Generated marks carry material 29 on every triangle.
  for (const glm::uvec4& t : m.tris) EXPECT_EQ(t.w, 29u);
  // Nothing leaves the sampled box.
  EXPECT_GE(m.bmin.x, -2.4f);
  EXPECT_LE(m.bmax.y, 1.0f);
}

TEST(MarkBuild, StartsAsTheCheckerSeedsAndEndsAtPatternZero) {
  const Radii start = build_radii(0.0f);
  const Radii checker = pattern(4);
  // At t = 0 only the cells of checker pattern 4 are present, all at the same reduced radius.
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(start[i], checker[i] > 0.0f ? 0.065714285f : 0.0f) << i;
  const Radii end = build_radii(1.0f), target = pattern(0);
  // e^-9.45 is about 7.9e-5, so the end state is within that fraction of kCellRadius of pattern 0.
  for (size_t i = 0; i < 16; ++i) EXPECT_LE(std::fabs(end[i] - target[i]), kCellRadius * std::exp(-9.45f) + 1e-6f) << i;
  // Times outside [0, 1] clamp to the ends, and NaN is treated as the start.
  EXPECT_EQ(build_radii(-3.0f), start);
  EXPECT_EQ(build_radii(7.0f), end);
  EXPECT_EQ(build_radii(NAN), start);
}

TEST(MarkBuild, FramesTakeTheThemeAndPullTheCameraIn) {
  const struct {
    const char* theme;
    float t;
    uint32_t material;
    float distance;
  } cases[] = {{"tire", 0.0f, 21, 15.6f}, {"can", 1.0f, 26, 14.5f}, {"jelly", 0.5f, 0, 15.05f}};
  for (const auto& c : cases) {
    auto built = build_frame(c.theme, c.t);
    ASSERT_TRUE(std::holds_alternative<Frame>(built)) << c.theme;
    const Frame& f = std::get<Frame>(built);
    EXPECT_NEAR(f.scene.camera.distance, c.distance, 1e-5f) << c.theme;
    EXPECT_EQ(f.scene.focus, f.scene.camera.distance);
    ASSERT_FALSE(f.mesh.tris.empty());
    for (const glm::uvec4& t : f.mesh.tris) ASSERT_EQ(t.w, c.material) << c.theme;
  }
  // An empty name counts as known, and names are case-sensitive, so "Tire" is not.
  EXPECT_TRUE(known_theme(""));
  EXPECT_TRUE(known_theme("ink"));
  EXPECT_FALSE(known_theme("Tire"));
}

}  // namespace
}  // namespace morvane::mark
