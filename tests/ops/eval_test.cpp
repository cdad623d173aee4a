// The evaluation driver: how op results are joined, how nested lists feed
// the ops that hold them, how an op's error stops the list, and the
// size limits that keep a hostile file from exhausting the machine.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "ops/bevel.h"
#include "ops/boolean.h"
#include "ops/eval.h"
#include "ops/mesh_checks.h"
#include "ops/placement.h"
#include "ops/primitives.h"
#include "ops/text.h"
#include "ops/tyre_ops.h"

namespace morvane::ops {
namespace {

// Returns the error text of a failed evaluation, or the marker (evaluated) when a mesh came back,
// so an unexpected success shows up in the string comparison.
std::string eval_error(const OpList& ops) {
  Evaluated r = eval(ops);
  if (auto* err = std::get_if<std::string>(&r)) return *err;
  return "(evaluated)";
}

TEST(Eval, AnEmptyListIsAnEmptyMesh) {
  // An empty op list still succeeds, with a default-constructed mesh.
  Evaluated r = eval({});
  ASSERT_TRUE(std::holds_alternative<Mesh>(r));
  EXPECT_EQ(std::get<Mesh>(r), Mesh{});
}

TEST(Eval, LaterOpsAreIndexedAfterEarlierOnes) {
  // Results are joined in list order, and each later mesh's triangle indices are shifted past the
  // vertices before it.
  Evaluated r = eval(OpList{Op{Cube{1.0f, 0}}, Op{Cube{2.0f, 4}}});
  ASSERT_TRUE(std::holds_alternative<Mesh>(r));
  const Mesh& m = std::get<Mesh>(r);
  ASSERT_EQ(m.positions.size(), 48u);
  ASSERT_EQ(m.tris.size(), 24u);
  const Mesh second = cube(Cube{2.0f, 4});
  for (std::size_t k = 0; k < 12; ++k) {
    const Tri& t = m.tris[12 + k];
    // The first cube has 24 vertices, so every index of the second cube is raised by 24 while its
    // material 4 is kept.
    EXPECT_EQ(t, (Tri{second.tris[k].a + 24, second.tris[k].b + 24, second.tris[k].c + 24, 4}));
  }
  EXPECT_EQ(m.positions[24], second.positions[0]);
}

TEST(Eval, EveryPrimitiveThroughTheDriverMatchesItsBuilder) {
  const Revolve rev{{{1, 0, 1}, {2, 0, 1}, {2, 1, 2}}, 6, 0.4f};
  const Cylinder cyl{7, 2, 0.5f, 1.0f, 3};
  const Extrude ext{{{0, 0}, {2, 0}, {1, 1}}, 0, 1, 0.2f, 5};
  const Rock rock{4, 0.7f, 8};
  const OpList ops = {Op{rev}, Op{cyl}, Op{ext}, Op{rock}};
  // The driver's output must equal calling each builder directly and appending the results in the
  // same order.
  Evaluated r = eval(ops);
  ASSERT_TRUE(std::holds_alternative<Mesh>(r));
  Mesh want;
  want.append(std::get<Mesh>(revolve(rev)));
  want.append(std::get<Mesh>(cylinder(cyl)));
  want.append(std::get<Mesh>(extrude(ext)));
  want.append(rock_op(rock));
  EXPECT_EQ(std::get<Mesh>(r), want);

  const Wheel wheel_op{9, 1.0f, 0.7f, 0.3f, 0.05f, 1};
  const Tread tread_op{10, {0.3f, 0.7f}, 0.5f, 0.1f, 0.2f, 0.1f, 0.6f, 1.0f, 0.02f, 1.1f, 0.03f, 0.2f, 2};
  const Text text_op{"Op 3", "ibm-plex-mono", 0.4f, 0.0f, 0.05f, 6};
  Evaluated tyre = eval(OpList{Op{wheel_op}, Op{tread_op}, Op{text_op}});
  // If evaluation failed, the streamed message is reported and the assertion stops the test before
  // std::get<Mesh> below could throw.
  ASSERT_TRUE(std::holds_alternative<Mesh>(tyre)) << std::get<std::string>(tyre);
  Mesh want_tyre;
  want_tyre.append(built(wheel(wheel_op)));
  want_tyre.append(built(tread(tread_op)));
  want_tyre.append(built(text_mesh(text_op.text, text_op.font, text_op.mat, text_op.size, text_op.z0, text_op.z1)));
  EXPECT_EQ(std::get<Mesh>(tyre), want_tyre);
}

TEST(Eval, NestedListsFeedTheOpsThatHoldThem) {
  // A row of three cubes, turned a quarter about Z and lifted, then
  // bevelled: the same as building each stage by hand.
  const OpList row = {Op{ArrayLinear{3, {2, 0, 0}, {Op{Cube{1.0f, 2}}}}}};
  // Transform holds row as its input list, so row is evaluated first and its result is then
  // placed.
  const OpList placed = {Op{Transform{{0, 0, 1}, {0, 0, 90}, 1, row}}};
  const Mesh want_row = built(array_linear(cube(Cube{1.0f, 2}), 3, {2, 0, 0}));
  const Mesh want_placed = transform(want_row, {0, 0, 1}, {0, 0, 90}, 1);
  EXPECT_EQ(std::get<Mesh>(eval(placed)), want_placed);
  // Bevel likewise works on the mesh from its nested list.
  EXPECT_EQ(std::get<Mesh>(eval(OpList{Op{Bevel{0.05f, placed}}})), built(bevel(want_placed, 0.05f)));
  // A boolean evaluates both of its lists.
  const OpList both = {Op{Boolean{"union", row, {Op{Cube{1.0f, 5}}}}}};
  EXPECT_EQ(std::get<Mesh>(eval(both)), built(boolean("union", want_row, cube(Cube{1.0f, 5}))));
}

TEST(Eval, NonFiniteSizesPassThroughEveryOpWithoutStoppingIt) {
  constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // NaN and infinity in sizes, angles and offsets must not turn into errors: each op still returns
  // a mesh that passes expect_valid.
  for (const float bad : {kNan, kInf}) {
    // The bad cube sits beside a good one, so every op receives a mix of bad and normal geometry.
    const OpList sub = {Op{Cube{bad, 0}}, Op{Cube{1.0f, 1}}};
    const OpList ops = {
        Op{Transform{{0, 0, 0}, {bad, 0, 0}, 1, sub}},
        Op{ArrayRadial{3, bad, sub}},
        Op{ArrayLinear{2, {bad, 0, 0}, sub}},
        Op{Wrap{0, sub}},
        Op{ExtrudeNormals{bad, bad, true, sub}},
        Op{Bevel{bad, sub}},
        Op{Subsurf{2, sub}},
        Op{Boolean{"union", sub, {Op{Cube{2.0f, 3}}}}},
        Op{Boolean{"difference", {Op{Wrap{0, sub}}}, sub}},
        Op{Boolean{"intersect", sub, sub}},
    };
    for (const Op& op : ops) {
      SCOPED_TRACE(std::string(op_name(op)) + " " + std::to_string(bad));
      Evaluated r = eval(OpList{op});
      ASSERT_TRUE(std::holds_alternative<Mesh>(r)) << std::get<std::string>(r);
      expect_valid(std::get<Mesh>(r));
    }
  }
}

TEST(Eval, AnOpErrorStopsTheWholeList) {
  const OpList failing = {
      Op{Wheel{8, 1, 0.5f, -0.3f, 0.1f, 0}},
      Op{Text{"A", "ibm-plex-sans", std::numeric_limits<float>::quiet_NaN(), 0, 0.1f, 0}},
      Op{Tread{8, {0.0f}, 0.1f, 0.0f, 0, 0, 1, 1, 0, 1.1f, 0, 0.2f, 0}},
  };
  // Each of these ops fails on its own values.
  for (const Op& op : failing) {
    const std::string name(op_name(op));
    SCOPED_TRACE(name);
    const std::string error = eval_error({op});
    // rfind at position 0 checks that the message starts with the op's name and a colon.
    EXPECT_EQ(error.rfind(name + ": ", 0), 0u) << error;
    // Even after ops that did evaluate, no partial mesh comes back; nor
    // from inside a nested list.
    EXPECT_EQ(eval_error({Op{Cube{1.0f, 0}}, op}), error);
    // An error from inside a Bevel's nested list surfaces unchanged, naming the failing op rather
    // than Bevel.
    EXPECT_EQ(eval_error({Op{Bevel{0.1f, {Op{Cube{1.0f, 0}}, op}}}}), error);
  }
}

TEST(Eval, CountsFromFilesAreBounded) {
  constexpr uint32_t kHuge = std::numeric_limits<uint32_t>::max();
  struct Case {
    Op op;
    std::string error;
  };
  // Several expected counts exceed 2^32, which shows the vertex count is worked out without
  // wrapping before it is compared with the 2^24 limit.
  const std::vector<Case> cases = {
      {Op{Cylinder{kHuge, 1, 1, 1, 0}},
       "Cylinder: the mesh would have 25769803772 vertices, more than the limit of 16777216"},
      {Op{Cylinder{65536, 65536, 1, 1, 0}},
       "Cylinder: the mesh would have 17180000258 vertices, more than the limit of 16777216"},
      {Op{Revolve{{{1, 0, 0}, {2, 0, 0}}, kHuge, 1.0f}},
       "Revolve: the mesh would have 223338299340 vertices, more than the limit of 16777216"},
      {Op{Revolve{{{1, 0, 0}, {2, 0, 0}}, kHuge, 0.5f}},
       "Revolve: the mesh would have 111669149748 vertices, more than the limit of 16777216"},
      // One long profile segment asks for 26 points per unit of length.
      {Op{Revolve{{{1, 0, 0}, {1e30f, 0, 0}}, 4, 1.0f}},
       "Revolve: the mesh would have more vertices than the limit of 16777216"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(eval_error({c.op}), c.error);
  }
}

TEST(Eval, SizeLimitCountsSaturateInsteadOfWrapping) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  // 2^40 times 2^40 is 2^80, which is beyond uint64_t, so the product sticks at the maximum.
  EXPECT_EQ(count_mul(uint64_t{1} << 40, uint64_t{1} << 40), kMax);
  // The sum would pass the maximum by 4, so it is clamped to the maximum.
  EXPECT_EQ(count_add(kMax - 1, 5), kMax);
  // Zero times anything stays zero rather than saturating.
  EXPECT_EQ(count_mul(0, kMax), 0u);
  // The limits are inclusive: exactly kMaxVertices vertices and kMaxTriangles triangles give no
  // error.
  EXPECT_FALSE(check_size("Cube", kMaxVertices, kMaxTriangles));
  // One triangle over the 8388608 limit is reported even when there are no vertices.
  EXPECT_EQ(*check_size("Cube", 0, kMaxTriangles + 1),
            "Cube: the mesh would have 8388609 triangles, more than the limit of 8388608");
}

}  // namespace
}  // namespace morvane::ops
