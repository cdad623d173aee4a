// The walk hierarchy packed for the device: every box the device forms
// from the packed grid steps holds the exact box however it rounds, the
// references survive, and the boxes grow by no more than the grid needs.
#include "gpu/walk_pack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "walk_fixtures.h"

namespace morvane::gem {
namespace {

constexpr std::array<GridRounding, 4> kEveryRounding = {
    GridRounding{false, false}, GridRounding{true, false}, GridRounding{false, true}, GridRounding{true, true}};

// n small triangles scattered in a box of the given size around `centre`.
GemMesh soup(uint32_t n, glm::vec3 centre, glm::vec3 size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> place(-0.5f, 0.5f), jitter(-0.02f, 0.02f);
  GemMesh m;
  for (uint32_t i = 0; i < n; ++i) {
    const glm::vec3 c(place(rng), place(rng), place(rng));
    const auto base = static_cast<uint32_t>(m.verts.size());
    for (int k = 0; k < 3; ++k) {
      const glm::vec3 p = centre + (c + glm::vec3(jitter(rng), jitter(rng), jitter(rng))) * size;
      m.verts.emplace_back(p, 0.0f);
      m.norms.emplace_back(0.0f, 1.0f, 0.0f, 0.0f);
    }
    m.tris.push_back({base, base + 1, base + 2, 0});
  }
  return m;
}

std::vector<glm::uvec4> pack(const WalkTree& tree) {
  auto r = pack_walk_nodes(tree);
  if (auto* e = std::get_if<std::string>(&r)) {
    ADD_FAILURE() << *e;
    return {};
  }
  return std::get<std::vector<glm::uvec4>>(std::move(r));
}

// A coordinate as a device that rounds `how` reads it.
float as_read(float v, GridRounding how) {
  return how.flush && std::fpclassify(v) == FP_SUBNORMAL ? std::copysign(0.0f, v) : v;
}

// Whether the formed box holds the exact one on every axis (a coordinate
// that is not finite belongs to a triangle no ray hits, and is skipped).
bool holds(glm::vec3 lo, glm::vec3 hi, glm::vec3 exact_lo, glm::vec3 exact_hi, GridRounding how) {
  for (int a = 0; a < 3; ++a) {
    if (std::isfinite(exact_lo[a]) && !(lo[a] <= as_read(exact_lo[a], how))) return false;
    if (std::isfinite(exact_hi[a]) && !(hi[a] >= as_read(exact_hi[a], how))) return false;
  }
  return true;
}

struct Case {
  const char* name;
  GemMesh mesh;
};

// Meshes that stress the grid: ordinary, far out, flat, tiny, huge.
std::vector<Case> packing_cases() {
  std::vector<Case> cases = {
      {"stone-sized", soup(3000, {0.0f, 1.1f, 0.0f}, {2.0f, 2.3f, 2.0f}, 1)},
      // A millimetre of detail a kilometre out: the origin swallows most
      // of a fine step, so steps must be sized by what the device can add.
      {"small and far", soup(500, {1000.0f, -2000.0f, 3.0e5f}, {1e-3f, 1e-3f, 1e-3f}, 2)},
      {"flat", soup(500, {0.0f, 0.0f, 0.0f}, {4.0f, 0.0f, 4.0f}, 3)},
      // Around zero in values a flushing device reads as zero.
      {"subnormal", soup(200, {0.0f, 0.0f, 0.0f}, {1e-38f, 1e-38f, 1e-38f}, 4)},
      {"near the f32 limit", soup(200, {1.5e38f, -1.5e38f, 0.0f}, {3.2e38f, 3.2e38f, 3.2e38f}, 5)},
  };
  // A corner at infinity: the grid spans the finite rest.
  cases.push_back({"a corner at infinity", soup(300, {0.0f, 0.0f, 0.0f}, {3.0f, 3.0f, 3.0f}, 6)});
  cases.back().mesh.verts[0].x = std::numeric_limits<float>::infinity();
  cases.push_back({"a billion units out", soup(300, {1e9f, 0.0f, -1e9f}, {512.0f, 512.0f, 512.0f}, 7)});
  return cases;
}

TEST(WalkPack, EveryFormedBoxHoldsItsExactBoxHoweverTheDeviceRounds) {
  for (const Case& c : packing_cases()) {
    SCOPED_TRACE(c.name);
    const WalkTree tree = build(c.mesh);
    const std::vector<glm::uvec4> rows = pack(tree);
    ASSERT_EQ(rows.size(), kWalkHeaderRows + kWalkRowsPerNode * tree.nodes.size());
    size_t failures = 0;
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
      const WalkNode& exact = tree.nodes[i];
      for (GridRounding how : kEveryRounding) {
        const WalkNode formed = unpack_walk_node(rows, i, how);
        EXPECT_EQ(formed.left, exact.left);
        EXPECT_EQ(formed.right, exact.right);
        if (!holds(formed.lmin, formed.lmax, exact.lmin, exact.lmax, how) ||
            !holds(formed.rmin, formed.rmax, exact.rmin, exact.rmax, how))
          ++failures;
      }
    }
    EXPECT_EQ(failures, 0u);
  }
}

// The header's inverse limit keeps every formed corner times it finite, so
// the walk's slab distances are never NaN; it is the stand-in 1e30 itself
// for any mesh within a few hundred million units of the origin.
TEST(WalkPack, CornersTimesTheInverseLimitStayFinite) {
  for (const Case& c : packing_cases()) {
    SCOPED_TRACE(c.name);
    const WalkTree tree = build(c.mesh);
    const std::vector<glm::uvec4> rows = pack(tree);
    ASSERT_FALSE(rows.empty());
    const float limit = std::bit_cast<float>(rows[0].w);
    EXPECT_GT(limit, 0.0f);
    EXPECT_LE(limit, kWalkInverseMax);
    float farthest = 0.0f;
    for (const glm::vec4& v : c.mesh.verts) {
      for (int a = 0; a < 3; ++a) {
        if (std::isfinite(v[a])) farthest = std::max(farthest, std::abs(v[a]));
      }
    }
    if (farthest < 1e8f) {
      EXPECT_EQ(limit, kWalkInverseMax);
    } else {
      EXPECT_LT(limit, kWalkInverseMax);
    }
    size_t overflows = 0;
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
      for (GridRounding how : kEveryRounding) {
        const WalkNode formed = unpack_walk_node(rows, i, how);
        for (const glm::vec3& corner : {formed.lmin, formed.lmax, formed.rmin, formed.rmax})
          for (int a = 0; a < 3; ++a) overflows += !std::isfinite(corner[a] * limit);
      }
    }
    EXPECT_EQ(overflows, 0u);
  }
}

// The rounding outwards costs at most a step or two of the grid per side,
// so a ray visits about the nodes it visited with exact boxes.
TEST(WalkPack, BoxesGrowByNoMoreThanTheGridNeeds) {
  const GemMesh mesh = soup(3000, {0.0f, 1.1f, 0.0f}, {2.0f, 2.3f, 2.0f}, 7);
  const WalkTree tree = build(mesh);
  const std::vector<glm::uvec4> rows = pack(tree);
  ASSERT_FALSE(rows.empty());
  const glm::vec3 step(std::bit_cast<float>(rows[1].x), std::bit_cast<float>(rows[1].y),
                       std::bit_cast<float>(rows[1].z));
  // The grid spans the root's box in 65535 steps.
  EXPECT_NEAR(step.y * kWalkGridMax, 2.3f * (1.0f + 0.04f), 0.1f);
  float worst = 0.0f;
  for (size_t i = 0; i < tree.nodes.size(); ++i) {
    const WalkNode exact = tree.nodes[i];
    const WalkNode formed = unpack_walk_node(rows, i, GridRounding{});
    for (int a = 0; a < 3; ++a) {
      worst = std::max({worst, (exact.lmin[a] - formed.lmin[a]) / step[a], (formed.lmax[a] - exact.lmax[a]) / step[a],
                        (exact.rmin[a] - formed.rmin[a]) / step[a], (formed.rmax[a] - exact.rmax[a]) / step[a]});
    }
  }
  EXPECT_LE(worst, 2.0f);
}

}  // namespace
}  // namespace morvane::gem
