// The concrete slab: its noise, border roll-off, map lookup and grid, and
// the whole stone-on-slab mesh with its knobs.
#include "slab/slab.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "disp.h"
#include "gem/gem.h"
#include "scene/studios.h"
#include "support/scoped_env.h"

namespace morvane::slab {
namespace {

constexpr std::size_t kTopVerts = std::size_t{kTopColumns + 1} * (kTopRows + 1);
constexpr std::size_t kWallVerts = std::size_t{2} * (kTopColumns + 1 + kTopRows + 1) * (kWallRows + 1);
constexpr std::size_t kSlabTris =
    std::size_t{2} * kTopColumns * kTopRows + std::size_t{4} * (kTopColumns + kTopRows) * kWallRows;

TEST(Fbm2n, MatchesTheOctaveSumAtKnownPoints) {
  // Reference values from a separate double-precision reading of the
  // octave recipe.
  struct Case { uint32_t seed; float x, y; double want; };
  const Case cases[] = {{0, 0.0f, 0.0f, -0.43524923076620325},
                        {7, 1.25f, -2.5f, -0.20975665364189744},
                        {22, -10.3f, 4.6f, -0.45048543706131206}};
  for (const Case& c : cases) EXPECT_NEAR(fbm2n(c.seed, c.x, c.y), c.want, 2e-5) << c.seed;
}

TEST(Fbm2n, IsBoundedContinuousAndSeeded) {
  for (int i = -200; i <= 200; ++i) {
    const float x = 0.137f * static_cast<float>(i), y = -0.071f * static_cast<float>(i);
    const float v = fbm2n(31, x, y);
    EXPECT_LE(std::fabs(v), 0.9375f) << x;
    EXPECT_NEAR(fbm2n(31, x + 1e-4f, y), v, 1e-2) << x;  // no jumps across lattice lines
  }
  EXPECT_NE(fbm2n(31, 0.3f, 0.4f), fbm2n(32, 0.3f, 0.4f));
}

TEST(EdgeRolloff, AQuarterRoundAlongTheBorder) {
  struct Case { float d, want; };
  const Case cases[] = {{0.0f, 0.3f}, {0.3f, 0.0f}, {1.0f, 0.0f}, {0.15f, 0.3f - std::sqrt(0.09f - 0.0225f)},
                        {0.29f, 0.3f - std::sqrt(0.09f - 0.0001f)}};
  for (const Case& c : cases) EXPECT_NEAR(edge_rolloff(c.d), c.want, 1e-6) << c.d;
}

TEST(LumaMap, LookupWrapsAndBlends) {
  // Four columns, two rows.
  const LumaMap m{4, 2, {0, 51, 102, 255, 255, 255, 255, 255}};
  auto lum = [](int v) { return static_cast<float>(v) / 255.0f; };
  EXPECT_FLOAT_EQ(m.sample(0.0f, 0.0f), 0.0f);
  EXPECT_NEAR(m.sample(0.125f, 0.0f), lum(0) * 0.5f + lum(51) * 0.5f, 1e-6);
  EXPECT_NEAR(m.sample(0.0f, 0.25f), 0.5f, 1e-6);  // halfway down to the white row
  // Just below a whole tile and just below zero: both in the last column,
  // blending towards the first.
  const float last = m.sample(1.9999f, 0.0f);
  EXPECT_NEAR(last, m.sample(-0.0001f, 0.0f), 1e-3);
  EXPECT_NEAR(last, lum(255) + (lum(0) - lum(255)) * 0.9996f, 2e-3);
  // frac of a tiny negative number rounds to one: that is column 0.
  EXPECT_FLOAT_EQ(m.sample(-1e-9f, 0.0f), 0.0f);
  // Whole tiles away, the same value.
  EXPECT_FLOAT_EQ(m.sample(3.375f, -7.0f), m.sample(0.375f, 0.0f));
  // A coordinate beyond the float range reads, it does not crash.
  EXPECT_TRUE(std::isfinite(m.sample(1e30f, 0.0f)) || std::isnan(m.sample(1e30f, 0.0f)));
}

TEST(Grid, AppendsPointsAndTwoConcreteTrianglesPerCell) {
  gem::TriMesh mesh;
  mesh.verts.assign(5, glm::vec4(0.0f));  // vertices already present
  const std::vector<glm::vec3> points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1}, {1, 0, 1}, {2, 0, 1}};
  grid(mesh, points, 2, 1);
  ASSERT_EQ(mesh.verts.size(), 11u);
  EXPECT_EQ(mesh.verts[10], glm::vec4(2, 0, 1, 0));
  const std::vector<glm::uvec4> want = {{5, 6, 9, 7}, {5, 9, 8, 7}, {6, 7, 10, 7}, {6, 10, 9, 7}};
  EXPECT_EQ(mesh.tris, want);
}

TEST(ConcreteMap, CarriedMapDecodesToATileableGreyField) {
  auto map = concrete_map();
  ASSERT_TRUE(std::holds_alternative<LumaMap>(map)) << std::get<std::string>(map);
  const LumaMap& m = std::get<LumaMap>(map);
  EXPECT_EQ(m.width, 1024u);
  EXPECT_EQ(m.height, 1024u);
  double sum = 0;
  for (uint8_t v : m.luma) sum += v;
  // Mostly near the level the slab treats as flat, with pits below it.
  EXPECT_NEAR(sum / static_cast<double>(m.luma.size()) / 255.0, 0.85, 0.04);
  // The generator's pattern repeats with the tile.
  const matgen::Map tile = matgen::concrete_displacement({64, 0, 0});
  const matgen::Map shifted = matgen::concrete_displacement({64, 64 * 3, 64 * 5});
  EXPECT_EQ(tile.pixels, shifted.pixels);
}

// Every variable the slab's geometry reads, cleared (or set).
testing::ScopedEnv slab_env(testing::EnvVars set = {}) {
  testing::EnvVars vars;
  for (const char* name : {"SLAB_STONE_X", "SLAB_STONE_Y", "SLAB_DROP", "SLAB_STONE_Z", "CONCRETE_TILE",
                           "CONCRETE_DEPTH", "SLAB_W", "SLAB_FZ", "SLAB_BZ", "SLAB_H", "SLAB_ROT"})
    vars.emplace_back(name, std::nullopt);
  vars.insert(vars.end(), set.begin(), set.end());
  return testing::ScopedEnv(std::move(vars));
}

scene::GemScene small_stone_scene() {
  scene::GemScene s = scene::slab_scene();
  s.params.subdiv = 3;  // a small stone keeps the test quick; the slab is full size
  return s;
}

const gem::GemMesh& mesh_of(const std::variant<gem::GemMesh, std::string>& built) {
  if (auto* err = std::get_if<std::string>(&built)) ADD_FAILURE() << *err;
  return std::get<gem::GemMesh>(built);
}

TEST(Generate, StoneOnATurnedSlabWithDefaults) {
  auto env = slab_env();
  const scene::GemScene s = small_stone_scene();
  const auto built = generate(s);
  const gem::GemMesh& m = mesh_of(built);
  EXPECT_FALSE(gem::check(m).has_value());

  const gem::TriMesh stone = gem::generate(s.params).mesh;
  ASSERT_EQ(m.verts.size(), stone.verts.size() + kTopVerts + kWallVerts);
  EXPECT_EQ(m.tris.size(), stone.tris.size() + kSlabTris);
  // The stone, moved to (-0.5, -0.07, 0.7).
  for (std::size_t i = 0; i < stone.verts.size(); ++i)
    ASSERT_EQ(glm::vec3(m.verts[i]), glm::vec3(stone.verts[i]) + glm::vec3(-0.5f, -0.07f, 0.7f)) << i;
  // The slab's first vertex is the back-left corner (-3.7, -3.4) turned by 30 degrees.
  const float c = std::cos(30.0f * 0.017453292f), sn = std::sin(30.0f * 0.017453292f);
  const glm::vec4 corner = m.verts[stone.verts.size()];
  EXPECT_NEAR(corner.x, c * -3.7f + sn * -3.4f, 1e-5);
  EXPECT_NEAR(corner.z, c * -3.4f - sn * -3.7f, 1e-5);
  // The walls reach down to -SLAB_H.
  EXPECT_NEAR(m.bmin.y, -3.2f, 1e-5);
  // Unit normals, no texture coordinates, every slab triangle concrete.
  for (std::size_t i = 0; i < m.norms.size(); i += 997) {
    EXPECT_NEAR(glm::length(glm::vec3(m.norms[i])), 1.0f, 1e-5) << i;
    EXPECT_EQ(m.norms[i].w, 0.0f);
    EXPECT_EQ(m.verts[i].w, 0.0f);
  }
  std::size_t concrete = 0;
  for (const glm::uvec4& t : m.tris) concrete += t.w == 7u;
  EXPECT_EQ(concrete, kSlabTris);
}

TEST(Generate, TheDropRaisesOnlyTheStone) {
  auto map = concrete_map();
  ASSERT_TRUE(std::holds_alternative<LumaMap>(map));
  const scene::GemScene s = small_stone_scene();
  Knobs raised;
  raised.drop = 1.5f;
  const auto a = generate(s, Knobs{}, std::get<LumaMap>(map));
  const auto b = generate(s, raised, std::get<LumaMap>(map));
  const gem::GemMesh &ma = mesh_of(a), &mb = mesh_of(b);
  const std::size_t stone = gem::generate(s.params).mesh.verts.size();
  ASSERT_EQ(ma.verts.size(), mb.verts.size());
  for (std::size_t i = 0; i < ma.verts.size(); ++i) {
    const glm::vec4 want = i < stone ? ma.verts[i] + glm::vec4(0, 1.5f, 0, 0) : ma.verts[i];
    ASSERT_NEAR(mb.verts[i].y, want.y, 1e-6) << i;
    ASSERT_EQ(mb.verts[i].x, want.x) << i;
  }
}

TEST(Generate, BorderSitsOnTheQuarterRound) {
  // With no displacement a top vertex is ripple minus roll-off: on the
  // border 0.3 below the ripple, 0.3 inside level with it.
  LumaMap flat{1, 1, {217}};
  Knobs k;
  k.depth = 0.0f;
  k.turn_deg = 0.0f;
  const gem::TriMesh body = slab_body(k, 31, flat);
  auto top = [&](uint32_t i, uint32_t j) { return body.verts[std::size_t{j} * (kTopColumns + 1) + i]; };
  auto ripple = [](const glm::vec4& v) { return 0.03f * fbm2n(31 ^ 9, 0.7f * v.x, 0.7f * v.z); };
  const glm::vec4 border = top(0, 150);  // on x = -W
  EXPECT_FLOAT_EQ(border.x, -3.7f);
  EXPECT_NEAR(border.y, ripple(border) - 0.3f, 1e-6);
  // Column 35 is 35 / 420 * 7.4 = 0.617 inside: past the round.
  const glm::vec4 inside = top(35, 150);
  EXPECT_NEAR(inside.y, ripple(inside), 1e-6);
}

TEST(Generate, UnparsableAndNonFiniteKnobsActAsUnset) {
  const scene::GemScene s = small_stone_scene();
  std::vector<glm::vec4> unset;
  {
    auto env = slab_env();
    unset = mesh_of(generate(s)).verts;
  }
  auto env = slab_env({{"SLAB_DROP", "nan"}, {"SLAB_ROT", "inf"}, {"CONCRETE_TILE", "abc"}, {"SLAB_W", "1e99"},
                       {"SLAB_H", ""}});
  EXPECT_EQ(mesh_of(generate(s)).verts, unset);
}

}  // namespace
}  // namespace morvane::slab
