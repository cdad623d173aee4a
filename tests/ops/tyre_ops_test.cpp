// The tyre primitives: the Wheel's ring of section quads and the Tread's
// blocks, their layouts, growth, stagger and taper, and the inputs they
// refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "ops/mesh_checks.h"
#include "ops/tyre_ops.h"

namespace morvane::ops {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

float radius_of(glm::vec3 p) { return std::hypot(p.x, p.y); }

// The first moment about the axis of a closed (r, z) polygon, integral of
// r dA: the volume of its revolution is 2pi times this, and of an S-sided
// faceted revolution S sin(2pi/S) times it.
double first_moment(const std::vector<glm::dvec2>& poly) {
  double sum = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const glm::dvec2 p = poly[i], q = poly[(i + 1) % poly.size()];
    sum += (p.x + q.x) * (p.x * q.y - q.x * p.y);
  }
  return sum / 6.0;
}

TEST(Wheel, NineSectionQuadsPerSegmentWithTheShoulderLimitedByTheWall) {
  // Width 1, wall 0.2: a shoulder of 0.5 is held to 0.9 x 0.2 = 0.18.
  const Mesh m = built(wheel(Wheel{2, 1.0f, 0.8f, 1.0f, 0.5f, 7}));
  expect_valid(m);
  // Sides below 3 count as 3.
  ASSERT_EQ(m.positions.size(), 3u * 36u);
  ASSERT_EQ(m.tris.size(), 3u * 18u);
  for (const Tri& t : m.tris) EXPECT_EQ(t.mat, 7u);
  // The first segment at angle 0: the quad of edge Q2 -> Q3 starts at
  // Q2 = (r_outer, hw - k) and goes to Q3 = (r_outer - k, hw).
  EXPECT_TRUE(near(m.positions[2 * 4 + 0], {1.0f, 0.0f, 0.5f - 0.18f}));
  EXPECT_TRUE(near(m.positions[2 * 4 + 1], {1.0f - 0.18f, 0.0f, 0.5f}));
  // Its second edge runs at the next angle, a third of a turn on.
  const float a = 2.0f * std::numbers::pi_v<float> / 3.0f;
  EXPECT_TRUE(near(m.positions[2 * 4 + 2], {0.82f * std::cos(a), 0.82f * std::sin(a), 0.5f}));
}

TEST(Wheel, FacesPointIntoTheRing) {
  struct Case {
    float shoulder;
    float k;  // the shoulder after its limits
  };
  for (const Case c : {Case{0.05f, 0.05f}, Case{0.0f, 0.0f}, Case{-1.0f, 0.0f}, Case{0.4f, 0.18f}}) {
    SCOPED_TRACE(c.shoulder);
    const Wheel op{24, 1.0f, 0.6f, 0.4f, c.shoulder, 0};
    const Mesh m = built(wheel(op));
    const double hw = 0.2, k = c.k, a = hw - k;
    const double moment = first_moment({{1, -a}, {1, 0}, {1, a}, {1 - k, hw}, {0.6, hw}, {0.6, hw / 2},
                                        {0.6, -hw / 2}, {0.6, -hw}, {1 - k, -hw}});
    const double expected = 24 * std::sin(2 * std::numbers::pi / 24) * moment;
    EXPECT_NEAR(signed_volume(m), -expected, 1e-5 * expected);
    // The tread band's facets (the first two quads of every segment) face
    // the axis.
    for (std::size_t seg = 0; seg < 24; ++seg) {
      for (std::size_t t = 0; t < 4; ++t) {
        const Tri& tri = m.tris[seg * 18 + t];
        const glm::vec3 out = m.positions[tri.a];
        EXPECT_LT(glm::dot(normal_of(m, tri), glm::vec3(out.x, out.y, 0.0f)), 0.0f);
      }
    }
  }
}

TEST(Wheel, WithoutAShoulderTheShoulderQuadsAreFlatButPresent) {
  const Mesh m = built(wheel(Wheel{5, 1.0f, 0.6f, 0.4f, 0.0f, 0}));
  ASSERT_EQ(m.tris.size(), 5u * 18u);
  for (std::size_t seg = 0; seg < 5; ++seg) {
    for (std::size_t q = 0; q < 9; ++q) {
      // Edges Q2 -> Q3 and Q8 -> Q0 collapse when k = 0.
      const bool shoulder = q == 2 || q == 8;
      for (std::size_t t = 0; t < 2; ++t) {
        const float a = glm::length(normal_of(m, m.tris[seg * 18 + q * 2 + t]));
        if (shoulder) {
          EXPECT_EQ(a, 0.0f) << "segment " << seg << " quad " << q;
        } else {
          EXPECT_GT(a, 0.0f) << "segment " << seg << " quad " << q;
        }
      }
    }
  }
}

TEST(Wheel, RefusesWidthsAndRadiiItCannotBuild) {
  struct Case {
    Wheel op;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{8, 1, 0.5f, -1, 0.1f, 0}, "Wheel: the width must be a positive number (it is -1)"},
      {{8, 1, 0.5f, 0, 0.1f, 0}, "Wheel: the width must be a positive number (it is 0)"},
      {{8, 1, 0.5f, kNaN, 0.1f, 0}, "Wheel: the width must be a positive number (it is nan)"},
      {{8, 1, 0.5f, kInf, 0.1f, 0}, "Wheel: the width must be a positive number (it is inf)"},
      {{8, kNaN, 0.5f, 1, 0.1f, 0}, "Wheel: r_outer must be a finite number (it is nan)"},
      {{8, 1, -kInf, 1, 0.1f, 0}, "Wheel: r_inner must be a finite number (it is -inf)"},
      {{8, 1, 0.5f, 1, kNaN, 0}, "Wheel: shoulder must be a finite number (it is nan)"},
      {{std::numeric_limits<uint32_t>::max(), 1, 0.5f, 1, 0.1f, 0},
       "Wheel: the mesh would have 154618822620 vertices, more than the limit of 16777216"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(error_of(wheel(c.op)), c.error);
  }
}

// One row of 20 lugs across the middle of a plain drum (no crown): floor
// radius 1, block tops at 1.1.
Tread drum(std::vector<float> vcs, float reveal) {
  return Tread{20, std::move(vcs), 0.5f, 0.1f, 0.2f, 0.0f, reveal, 1.0f, 0.0f, 1.1f, 0.0f, 0.3f, 5};
}

// The blocks of a tread mesh: 24 vertices each, in emission order.
std::size_t blocks_in(const Mesh& m) {
  EXPECT_EQ(m.positions.size() % 24, 0u);
  EXPECT_EQ(m.tris.size(), m.positions.size() / 24 * 38);
  return m.positions.size() / 24;
}

// The mean angle, in turns, of a block's eight top-face points (for blocks
// near angle 0, within half a turn of it).
double top_turns(const Mesh& m, std::size_t block) {
  double sum = 0;
  for (std::size_t k = 0; k < 8; ++k) {
    const glm::vec3 p = m.positions[block * 24 + k];
    sum += std::atan2(p.y, p.x) / (2 * std::numbers::pi);
  }
  return sum / 8;
}

TEST(Tread, FullRevealGrowsEveryBlockToTheCrownedTop) {
  // A crowned drum: c(v) = 1 - ((v - 0.5) * 2)^2.
  const Tread op{12, {0.3f, 0.6f}, 0.5f, 0.1f, 0.2f, 0.0f, 1.0f, 1.0f, 0.04f, 1.1f, 0.06f, 0.3f, 5};
  const Mesh m = built(tread(op));
  expect_valid(m);
  ASSERT_EQ(blocks_in(m), 24u);
  for (const Tri& t : m.tris) EXPECT_EQ(t.mat, 5u);
  auto crown = [](float v) { return std::max(1.0f - (v - 0.5f) * 2 * (v - 0.5f) * 2, 0.0f); };
  auto v_of = [&](glm::vec3 p) { return (1.0f - p.z / op.hw) / 2.0f; };
  for (std::size_t b = 0; b < 24; ++b) {
    for (std::size_t k = 0; k < 8; ++k) {
      const glm::vec3 top = m.positions[b * 24 + k], edge = m.positions[b * 24 + 8 + k],
                      foot = m.positions[b * 24 + 16 + k];
      EXPECT_NEAR(radius_of(top), 1.1f + 0.06f * crown(v_of(top)), 1e-5f);
      EXPECT_NEAR(radius_of(edge), 1.1f + 0.06f * crown(v_of(edge)) - 0.05f, 1e-5f);
      EXPECT_NEAR(radius_of(foot), 1.0f + 0.04f * crown(v_of(foot)) - 0.02f, 1e-5f);
      // The edge and foot rings stand on the same outline point.
      EXPECT_NEAR(edge.z, foot.z, 1e-6f);
    }
  }
  // Row 0 starts at u = 0; row 1 is offset by half a pitch.
  EXPECT_NEAR(top_turns(m, 0), 0.0, 1e-6);
  EXPECT_NEAR(top_turns(m, 12), 0.5 / 12, 1e-6);
  // The outline runs counter-clockwise in (u, v), and v grows towards -Z:
  // seen from outside the top fan winds clockwise, so, like the Wheel's,
  // its facets face the axis.
  for (std::size_t b = 0; b < 24; ++b) {
    for (std::size_t t = 0; t < 6; ++t) {
      const Tri& tri = m.tris[b * 38 + t];
      const glm::vec3 p = m.positions[tri.a];
      EXPECT_LT(glm::dot(normal_of(m, tri), glm::vec3(p.x, p.y, 0.0f)), 0.0f);
    }
  }
}

TEST(Tread, RevealGrowsBlocksInAroundTheTurn) {
  struct Case {
    float reveal;
    std::size_t blocks;
  };
  // 20 lugs at u = i / 20. With the front at 0.5 the blocks from u = 0.5 on
  // are absent. At 0.4504 the block at u = 0.45 has risen by less than 0.02
  // and is left out too. A non-finite reveal is a full one.
  for (const Case c : {Case{1.0f, 20}, Case{0.5f, 10}, Case{0.4504f, 9}, Case{0.0f, 0}, Case{-3.0f, 0},
                       Case{kNaN, 20}, Case{kInf, 20}, Case{-kInf, 20}}) {
    SCOPED_TRACE(c.reveal);
    EXPECT_EQ(blocks_in(built(tread(drum({0.5f}, c.reveal)))), c.blocks);
  }
  // At 0.47 the block at u = 0.45 has e = 0.02 / 0.045, so it has risen by
  // 1 - (1 - e)^2 of the way from the floor to the top; the one at 0.40
  // is full height.
  const Mesh m = built(tread(drum({0.5f}, 0.47f)));
  ASSERT_EQ(blocks_in(m), 10u);
  const float e = (0.47f - 0.45f) / 0.045f;
  const float rise = 1.0f - (1.0f - e) * (1.0f - e);
  EXPECT_NEAR(radius_of(m.positions[9 * 24]), 1.0f + rise * 0.1f, 1e-5f);
  EXPECT_NEAR(radius_of(m.positions[9 * 24 + 8]), 1.0f + rise * 0.1f - 0.05f * rise, 1e-5f);
  EXPECT_NEAR(radius_of(m.positions[9 * 24 + 16]), 0.98f, 1e-5f);
  EXPECT_NEAR(radius_of(m.positions[8 * 24]), 1.1f, 1e-5f);
  EXPECT_EQ(built(tread(drum({0.5f}, kNaN))), built(tread(drum({0.5f}, 1.0f))));
}

TEST(Tread, TaperWidensOrNarrowsTheBlockBySideOfTheRow) {
  // The foot's outline points P1/P2 (v = vlo) and P5/P6 (v = vhi) are the
  // chamfer ends; their spread in u is 2 (w2 - cu) f(v), f(v) = 1 + g
  // taper (v - vc) / block_h, g = -1 below the middle and +1 from it on.
  auto spread = [](const Mesh& m, std::size_t a, std::size_t b) {
    const glm::vec3 p = m.positions[16 + a], q = m.positions[16 + b];
    return std::abs(std::atan2(q.y, q.x) - std::atan2(p.y, p.x)) / (2 * std::numbers::pi);
  };
  struct Case {
    float vc;
    float lo_factor;  // f(vlo)
    float hi_factor;  // f(vhi)
  };
  const float w2 = 0.5f * 0.5f / 20, cu = 0.2f * w2;
  for (const Case c : {Case{0.3f, 1.25f, 0.75f}, Case{0.5f, 0.75f, 1.25f}, Case{0.7f, 0.75f, 1.25f}}) {
    SCOPED_TRACE(c.vc);
    Tread op = drum({c.vc}, 1.0f);
    op.taper = 0.25f;
    const Mesh m = built(tread(op));
    EXPECT_NEAR(spread(m, 1, 2), 2 * (w2 - cu) * c.lo_factor, 1e-6);
    EXPECT_NEAR(spread(m, 5, 6), 2 * (w2 - cu) * c.hi_factor, 1e-6);
  }
}

TEST(Tread, RefusesABlockHeightThatIsNotPositiveAndUnbuildableCounts) {
  struct Case {
    float block_h;
    uint32_t lugs;
    std::string error;
  };
  const std::vector<Case> cases = {
      {0.0f, 20, "Tread: block_h must be a positive number (it is 0)"},
      {-0.1f, 20, "Tread: block_h must be a positive number (it is -0.1)"},
      {kNaN, 20, "Tread: block_h must be a positive number (it is nan)"},
      // Counted with every block, before anything is built.
      {0.1f, std::numeric_limits<uint32_t>::max(),
       "Tread: the mesh would have 206158430160 vertices, more than the limit of 16777216"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Tread op = drum({0.3f, 0.7f}, 1.0f);
    op.block_h = c.block_h;
    op.lugs = c.lugs;
    EXPECT_EQ(error_of(tread(op)), c.error);
  }
  // Nothing to lay out builds nothing.
  EXPECT_EQ(built(tread(drum({}, 1.0f))), Mesh{});
  Tread none = drum({0.5f}, 1.0f);
  none.lugs = 0;
  EXPECT_EQ(built(tread(none)), Mesh{});
}

}  // namespace
}  // namespace morvane::ops
