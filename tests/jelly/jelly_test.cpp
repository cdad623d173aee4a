/*
 * Tests the jelly builder: generate_build turns a GemScene and a Stage into a GemMesh, or into an
 * error that made reports as a failure. The body is a grid of 44 rings of kRing vertices followed
 * by one extra vertex, then a 29 by 49 cherry grid and an 11 by 11 stem grid, and triangles carry
 * their material in w. Stage fields (arc, ridges, cherry, lean, squish) shape partial or moving
 * builds. wobble and loop_stage give the looping animation, and build_stage gives the frames of a
 * build film. Tests check vertex counts, triangle counts per material and positions against closed
 * formulas from the default scene().
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "jelly/jelly.h"

namespace morvane::jelly {
namespace {

// Vertices per ring; the triangle counts below use 288 segments per ring, so 289 vertices close
// each ring with a seam vertex.
constexpr uint32_t kRing = 289;
// 44 rings of 289 make 12716 body vertices, before the single extra vertex that follows them.
constexpr uint32_t kBodyVerts = 44 * kRing;

// Builds the mesh and returns an empty one on error, so the test keeps running after the recorded
// failure.
gem::GemMesh made(const scene::GemScene& s, Stage st) {
  auto v = generate_build(s, st);
  EXPECT_TRUE(std::holds_alternative<gem::GemMesh>(v));
  return std::holds_alternative<gem::GemMesh>(v) ? std::get<gem::GemMesh>(std::move(v)) : gem::GemMesh{};
}

// Counts triangles per material, keyed by the w component that every triangle carries.
std::map<uint32_t, size_t> materials(const gem::GemMesh& m) {
  std::map<uint32_t, size_t> n;
  for (const glm::uvec4& t : m.tris) ++n[t.w];
  return n;
}

TEST(JellyMesh, BodyBaseCherryAndStemHaveTheirCountsAndMaterials) {
  const gem::GemMesh m = made(scene(), Stage{});
  EXPECT_EQ(gem::check(m), std::nullopt);
  // Body, one extra vertex, cherry 29 by 49 and stem 11 by 11 give 12716 + 1 + 1421 + 121 = 14259
  // vertices.
  EXPECT_EQ(m.verts.size(), kBodyVerts + 1 + 29 * 49 + 11 * 11);
  // Material 0: 43 bands between 44 rings, 288 quads of two triangles each, plus 288 more, one per
  // segment. Material 27 (cherry) and 28 (stem) are full quad grids of 28 by 48 and 10 by 10.
  const std::map<uint32_t, size_t> want{{0, 43 * 288 * 2 + 288}, {27, 28 * 48 * 2}, {28, 10 * 10 * 2}};
  EXPECT_EQ(materials(m), want);
}

// Cherry values of 0.01 or lower, NaN, or a scene with trigons 0 drop the cherry and the stem,
// leaving only the body and its extra vertex.
TEST(JellyMesh, NoCherryAtOrBelowTheThresholdOrWithoutTheFlag) {
  scene::GemScene no_flag = scene();
  // trigons of 0 is the flag that turns the cherry off even when the stage asks for a full cherry.
  no_flag.params.trigons = 0;
  const struct {
    scene::GemScene s;
    float cherry;
  } cases[] = {{scene(), 0.01f}, {scene(), 0.0f}, {scene(), -1.0f}, {scene(), NAN}, {no_flag, 1.0f}};
  for (const auto& c : cases) {
    Stage st;
    st.cherry = c.cherry;
    const gem::GemMesh m = made(c.s, st);
    EXPECT_EQ(m.verts.size(), kBodyVerts + 1) << c.cherry;
    EXPECT_EQ(materials(m).count(27), 0u);
  }
}

TEST(JellyMesh, ProfileRunsFromTheBaseRimToTheTopCentre) {
  const scene::GemScene s = scene();
  // hs is the top height and rs the base radius, both fixed fractions of params.height.
  const float hs = 0.72f * s.params.height, rs = 0.46f * s.params.height;
  const gem::GemMesh m = made(s, Stage{});
  // k = 0 sits at phi = -pi/2 (on -z); the base ring has no flutes.
  EXPECT_NEAR(m.verts[0].x, 0.0f, 1e-5f);
  EXPECT_NEAR(m.verts[0].y, 0.0f, 1e-6f);
  EXPECT_NEAR(m.verts[0].z, -rs * 0.96f, 1e-5f);
  // Every vertex of ring 43 collapses onto the axis, so any index such as 100 gives the top
  // centre.
  const glm::vec4 top = m.verts[43 * kRing + 100];
  EXPECT_NEAR(top.y, hs, 1e-5f);
  EXPECT_NEAR(std::hypot(top.x, top.z), 0.0f, 1e-5f);
}

TEST(JellyMesh, ArcBuildsAPartOfTheTurnCentredOnPlusZ) {
  const scene::GemScene s = scene();
  Stage half;
  half.arc = 0.5f;
  const gem::GemMesh m = made(s, half);
  for (uint32_t i = 0; i < 44; ++i)
    for (uint32_t k = 0; k < kRing; ++k) ASSERT_GE(m.verts[i * kRing + k].z, -1e-5f) << i << " " << k;
  // Ring vertex 144 is half of 288, the middle of the built span, which arc centres on +z.
  const glm::vec4 mid = m.verts[20 * kRing + 144];  // phi = pi/2
  EXPECT_NEAR(mid.x, 0.0f, 1e-5f);
  EXPECT_GT(mid.z, 0.5f);
  Stage tiny, floor;
  tiny.arc = 0.001f;
  floor.arc = 0.02f;
  // Arcs below 0.02 are raised to 0.02, so 0.001 builds exactly the same vertices as the floor.
  EXPECT_EQ(made(s, tiny).verts, made(s, floor).verts);
}

TEST(JellyMesh, FullSquishFlattensTheTopToFivePercent) {
  const scene::GemScene s = scene();
  const float hs = 0.72f * s.params.height;
  Stage flat;
  flat.squish = 1.0f;
  // Both meshes are built without the cherry, so the ratio below compares body vertices built the
  // same way.
  flat.cherry = 0.0f;
  const gem::GemMesh m = made(s, flat);
  EXPECT_NEAR(m.verts[43 * kRing].y, hs * 0.05f, 1e-5f);
  // A ring near the top is widened by 1/sqrt(q) against the unsquashed one.
  Stage upright;
  upright.cherry = 0.0f;
  const gem::GemMesh u = made(s, upright);
  const uint32_t i = 38, k = 144;
  const float y = u.verts[i * kRing + k].y / hs;
  const float sy = y * y * (3.0f - 2.0f * y);
  // q is one minus a smoothstep of the normalised height, floored at 0.05; for y = 0.5, sy = 0.5,
  // q = 0.5 and the ring widens by 1/sqrt(0.5), about 1.414.
  const float q = std::max(1.0f - sy, 0.05f);
  EXPECT_NEAR(m.verts[i * kRing + k].z / u.verts[i * kRing + k].z, 1.0f / std::sqrt(q), 1e-4f);
}

TEST(JellyMesh, LeanMovesTheTopAndTheCherrySideways) {
  const scene::GemScene s = scene();
  const float rs = 0.46f * s.params.height;
  Stage lean;
  lean.lean = 0.2f;
  const gem::GemMesh m = made(s, lean), u = made(s, Stage{});
  // A lean of 0.2 shifts the top ring by 0.2 times rs along x.
  EXPECT_NEAR(m.verts[43 * kRing].x - u.verts[43 * kRing].x, rs * 0.2f, 1e-5f);
  EXPECT_EQ(m.verts[0], u.verts[0]);  // the base stays put
  // Index kBodyVerts + 1 is the first vertex after the body and its extra vertex, the cherry's
  // first, and it shifts by the same amount as the top.
  EXPECT_NEAR(m.verts[kBodyVerts + 1].x - u.verts[kBodyVerts + 1].x, rs * 0.2f, 1e-5f);
}

// NaN height, infinite cut_min and negative infinite spin, crossed with all-NaN, all-infinite and
// default stages: every position and normal must stay finite.
TEST(JellyMesh, NonFiniteKnobsNeverReachThePositions) {
  auto with = [](auto change) {
    scene::GemScene s = scene();
    change(s);
    return s;
  };
  const scene::GemScene scenes[] = {
      with([](scene::GemScene& s) { s.params.height = NAN; }),
      with([](scene::GemScene& s) { s.params.cut_min = INFINITY; }),
      with([](scene::GemScene& s) { s.params.spin = -INFINITY; }),
      scene(),
  };
  // Brace lists of five values fill all five Stage fields.
  const Stage stages[] = {
      {NAN, NAN, NAN, NAN, NAN},
      {INFINITY, -INFINITY, INFINITY, INFINITY, INFINITY},
      Stage{},
  };
  for (const auto& s : scenes)
    for (const Stage& st : stages) {
      const gem::GemMesh m = made(s, st);
      for (const glm::vec4& v : m.verts)
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
      for (const glm::vec4& n : m.norms) ASSERT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
    }
}

// With wave 0.04, t = 0 gives 0.09 sin(0.9), about 0.0705, and t = 0.25 gives 0.3 - 0.0705, about
// 0.2295. Wave 0.02 halves that, a negative or NaN wave gives 0, and a NaN time behaves like t =
// 0.
TEST(JellyStage, WobbleFollowsTheLoopFormula) {
  const struct {
    float t, wave, want;
  } cases[] = {
      {0.0f, 0.04f, 0.09f * std::sin(0.9f)},
      {0.25f, 0.04f, 0.3f + 0.09f * std::sin(3.14159265f + 0.9f)},
      {0.25f, 0.02f, 0.5f * (0.3f + 0.09f * std::sin(3.14159265f + 0.9f))},
      {0.25f, -1.0f, 0.0f},
      {0.25f, NAN, 0.0f},
      {NAN, 0.04f, 0.09f * std::sin(0.9f)},
  };
  for (const auto& c : cases) EXPECT_NEAR(wobble(c.t, c.wave), c.want, 1e-5f) << c.t << " " << c.wave;
  // A loop frame is the finished jelly (full arc, ridges and cherry, no lean) squashed by the
  // wobble value.
  const Stage st = loop_stage(0.25f, 0.04f);
  EXPECT_EQ(st.arc, 1.0f);
  EXPECT_EQ(st.ridges, 1.0f);
  EXPECT_EQ(st.cherry, 1.0f);
  EXPECT_EQ(st.lean, 0.0f);
  EXPECT_EQ(st.squish, wobble(0.25f, 0.04f));
}

TEST(JellyStage, BuildFilmGrowsFromASliverToTheSettledJelly) {
  const BuildFrame start = build_stage(0.0f), end = build_stage(1.0f);
  // The film starts at the 0.02 arc floor, with no ridges and no cherry.
  EXPECT_NEAR(start.stage.arc, 0.02f, 1e-6f);
  EXPECT_EQ(start.stage.ridges, 0.0f);
  EXPECT_EQ(start.stage.cherry, 0.0f);
  EXPECT_EQ(end.stage.arc, 1.0f);
  EXPECT_EQ(end.stage.ridges, 1.0f);
  EXPECT_EQ(end.stage.cherry, 1.0f);
  EXPECT_EQ(end.scene.params.spin, 0.0f);  // the cherry has landed
  EXPECT_LT(std::fabs(end.stage.squish), 0.01f);
  EXPECT_EQ(end.scene.render.samples, scene().render.samples);
  // -1 lies below any arc, so the first sample always passes; later samples check that arc never
  // shrinks over 21 steps.
  float prev = -1.0f;
  for (int i = 0; i <= 20; ++i) {
    const float arc = build_stage(static_cast<float>(i) / 20.0f).stage.arc;
    EXPECT_GE(arc, prev);
    prev = arc;
  }
}

}  // namespace
}  // namespace morvane::jelly
