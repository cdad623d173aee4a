// Broken and hostile rigs: one error text each, nothing loaded. Runs under
// the sanitizers too.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "gltf/rig_builder.h"
#include "gltf/rig_import.h"

namespace morvane {
namespace {

using testing::GlbBuilder;
using testing::two_bone_rig;

// Quiet NaN and infinity are planted in key times, output values, inverse bind matrices and joint
// numbers; the expected texts show NaN printed as "nan".
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// JSON pointer to the first primitive's JOINTS_0 attribute, which both joint-number cases repoint
// at fresh data.
constexpr const char* kJoints = "/meshes/0/primitives/0/attributes/JOINTS_0";

// One broken variant of the two-bone rig: name labels a failing case, change edits the builder
// before it is serialised, and error is the whole message read must return, compared exactly.
struct Case {
  const char* name;
  std::function<void(GlbBuilder&)> change;
  std::string error;
};

// Captures path and json by value, so the returned change can live in the case table after this
// call returns and run later on each fresh builder.
std::function<void(GlbBuilder&)> set(std::string path, std::string json) {
  return [=](GlbBuilder& b) { b.set(path, json); };
}

// Removes the member at path, so the reader meets a field that is simply absent rather than one
// with a wrong value.
std::function<void(GlbBuilder&)> erase(std::string path) {
  return [=](GlbBuilder& b) { b.erase(path); };
}

// Points `slot` at a new accessor of the given data.
template <class T>
std::function<void(GlbBuilder&)> data(std::string slot, std::vector<T> values, uint32_t component_type,
                                      uint32_t components) {
  // Appends values as a new accessor and writes its index at slot as a JSON number. The builder's
  // own accessors end at 8, so the first added one is accessor 9, the number the JOINTS_0 messages
  // quote.
  return [=](GlbBuilder& b) { b.set(slot, std::to_string(b.add(values, component_type, components, "VEC4"))); };
}

// Each case is one edit to an otherwise valid rig, so the error text must come from that edit
// alone. Some messages are shared: an erased input and a negative input both read as "no input".
TEST(RigHostileFiles, EachBrokenRigGetsItsOneError) {
  // Worked counts: with accessor 6's count set to 1, a single rotation gives 4 output values where
  // 2 keys of 4 components are needed. CUBICSPLINE needs in-tangent, value and out-tangent per
  // key, so 2 keys need 2 × 3 × 4 = 12 values and the rig has 8.
  const std::vector<Case> cases = {
      {"sampler without input", erase("/animations/0/samplers/0/input"), "sampler: no input"},
      {"sampler with a negative input", set("/animations/0/samplers/0/input", "-1"), "sampler: no input"},
      {"sampler without output", erase("/animations/0/samplers/0/output"), "sampler: no output"},
      {"input accessor past the list", set("/animations/0/samplers/0/input", "99"), "accessor: no count"},
      {"channel sampler past the list", set("/animations/0/channels/0/sampler", "3"),
       "animation 0 channel 0: sampler 3 does not exist"},
      {"animation without samplers", erase("/animations/1/samplers"), "animation 1 channel 0: sampler 0 does not exist"},
      {"target node past the list", set("/animations/0/channels/0/target/node", "50"),
       "animation 0 channel 0: target node 50 is not a node"},
      {"output shorter than its keys", set("/accessors/6/count", "1"),
       "animation 0 sampler 0: 4 output values for 2 keys of 4"},
      {"cubic spline without tangents", set("/animations/0/samplers/0/interpolation", R"("CUBICSPLINE")"),
       "animation 0 sampler 0: 8 output values for 2 keys of 12"},
      {"NaN key time", data<float>("/animations/0/samplers/0/input", {0, kNaN}, 5126, 1),
       "animation 0 sampler 0: key time nan is not finite"},
      {"infinite key value", data<float>("/animations/1/samplers/0/output", {0, 0, 0, kInf, 0, 0, 0, 0, 0}, 5126, 3),
       "animation 1 sampler 0: an output value is not finite"},
      {"joint entry that is not a node", set("/skins/0/joints", "[0,-1]"), "skin 0: joint entry 1 is not a node"},
      {"joint entry past the node list", set("/skins/0/joints", "[0,8]"), "skin 0: joint entry 1 is not a node"},
      {"fewer inverse bind matrices than joints", set("/skins/0/joints", "[0,1,2]"),
       "skin 0: 3 joints but 2 inverse bind matrices"},
      {"non-finite inverse bind matrix",
       data<float>("/skins/0/inverseBindMatrices", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,  //
                                                    1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, kNaN, 0, 1},
                   5126, 16),
       "skin 0: an inverse bind matrix holds a value that is not finite"},
      {"skin without joints", set("/skins/0/joints", "[]"), "node 2: skin 0 has no joints"},
      {"node skin past the list", set("/nodes/2/skin", "4"), "node 2: skin 4 does not exist"},
      {"JOINTS_0 that is not an accessor index", set("/meshes/0/primitives/0/attributes/JOINTS_0", R"("1")"),
       "mesh 0 primitive 0: JOINTS_0 is not an accessor index"},
      {"WEIGHTS_0 that is negative", set("/meshes/0/primitives/0/attributes/WEIGHTS_0", "-2"),
       "mesh 0 primitive 0: WEIGHTS_0 is not an accessor index"},
      {"fewer joint entries than positions", set("/accessors/1/count", "3"),
       "mesh 0 primitive 0: JOINTS_0 has 3 elements but POSITION has 4"},
      {"fewer weights than positions", set("/accessors/2/count", "2"),
       "mesh 0 primitive 0: WEIGHTS_0 has 2 elements but POSITION has 4"},
      {"negative joint number", data<int8_t>(kJoints, {0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 1, 0, 0, 0}, 5120, 4),
       "JOINTS_0 (accessor 9): -1 is not a non-negative integer"},
      {"NaN joint number", data<float>(kJoints, {0, 0, 0, 0, 0, 0, 0, 0, kNaN, 0, 0, 0, 1, 0, 0, 0}, 5126, 4),
       "JOINTS_0 (accessor 9): nan is not a non-negative integer"},
      {"child past the node list", set("/nodes/0/children", "[1,30]"), "node 0: child 30 is not a node"},
      {"parent cycle", set("/nodes/1/children", "[0]"), "node 0: its parent chain is a cycle"},
      {"node that is its own parent", set("/nodes/2/children", "[2]"), "node 2: its parent chain is a cycle"},
      {"short scale on a node", set("/nodes/1/scale", "[1,1]"), "node 1: scale needs 3 numbers"},
      {"index past the primitive", data<uint16_t>("/meshes/0/primitives/0/indices", {0, 1, 4}, 5123, 1),
       "mesh 0 primitive 0: index 4 is beyond its 4 vertices"},
      {"rest pose outside the f32 range",
       data<float>("/skins/0/inverseBindMatrices", {3e38f, 0, 0, 0, 0, 3e38f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,  //
                                                    3e38f, 0, 0, 0, 0, 3e38f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                   5126, 16),
       "the rest pose places a vertex outside the f32 range"},
  };
  // Every case starts from a new two_bone_rig, so no edit carries over into the next case.
  for (const Case& c : cases) {
    GlbBuilder b = two_bone_rig();
    c.change(b);
    // Reads from bytes in memory under a display name; 2.2 is the framing size used throughout
    // these tests.
    auto r = rig_import::read(b.bytes(), "rig.glb", 2.2f);
    // Stops at the first case that loads, because std::get on the string alternative would throw
    // if a Rigged came back.
    ASSERT_TRUE(std::holds_alternative<std::string>(r)) << c.name;
    EXPECT_EQ(std::get<std::string>(r), c.error) << c.name;
  }
}

// 2000 channels all name sampler 0, so one small accessor is read again and again; repeated reads
// of the same data must still count against the budget.
TEST(RigHostileFiles, ChannelsReadingOneAccessorManyTimesAreBounded) {
  GlbBuilder b = two_bone_rig();
  std::string channels = "[";
  // Builds a JSON array by hand, with a comma before every element but the first.
  for (int i = 0; i < 2000; ++i)
    channels += std::string(i ? "," : "") + R"({"sampler":0,"target":{"node":1,"path":"rotation"}})";
  b.set("/animations/0/channels", channels + "]");
  const std::vector<uint8_t> bytes = b.bytes();
  // The default budget accepts the file, so the failure below comes from the smaller budget alone.
  ASSERT_TRUE(std::holds_alternative<rig_import::Rigged>(rig_import::read(bytes, "rig.glb", 2.2f)));
  import::Budget small{.left = 32 * 1024, .allowed = 32 * 1024, .file_bytes = bytes.size()};
  auto r = rig_import::read(bytes, "rig.glb", 2.2f, small);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  // Only the prefix is checked, since the rest of the message carries sizes.
  EXPECT_TRUE(std::get<std::string>(r).starts_with("the file's data would take more than")) << std::get<std::string>(r);
}

// A chain 50000 nodes deep must load, give world matrices and print a report without running out
// of stack.
TEST(RigHostileFiles, DeepHierarchiesNeedNoDeepRecursion) {
  GlbBuilder b = two_bone_rig();
  constexpr int kDepth = 50000;
  // Node i lists i + 1 as its only child, and the last node is an empty object, which ends the
  // chain; nodes 0 to 2 of the rig stay as built.
  for (int i = 3; i < 3 + kDepth; ++i)
    b.set("/nodes/" + std::to_string(i), i + 1 < 3 + kDepth ? R"({"children":[)" + std::to_string(i + 1) + "]}" : "{}");
  auto r = rig_import::read(b.bytes(), "rig.glb", 2.2f);
  ASSERT_TRUE(std::holds_alternative<rig_import::Rigged>(r)) << std::get<std::string>(r);
  const auto& rig = std::get<rig_import::Rigged>(r);
  // Even with an empty list of local transforms, one world matrix comes back for each node.
  EXPECT_EQ(rig_import::world_matrices(rig.nodes, {}).size(), rig.nodes.size());
  // Indentation is capped, so the report grows linearly with the depth.
  const std::size_t report = rig_import::info_text(rig).size();
  // With two spaces per level and no cap, the indentation alone would add about 2 × (50000² / 2) =
  // 2.5e9 bytes, far above 400 bytes a node; the lower bound checks that every node still gets its
  // own line.
  EXPECT_GT(report, std::size_t{kDepth} * 80);
  EXPECT_LT(report, std::size_t{kDepth} * 400);
}

}  // namespace
}  // namespace morvane
