// The rig reader and sampler: loading nodes, skins and clips, clip
// selection, channel sampling, posing by linear-blend skinning, framing and
// the two reports.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "gltf/rig_builder.h"
#include "gltf/rig_import.h"

namespace morvane {
namespace {

using rig_import::Channel;
using rig_import::Path;
using rig_import::Rigged;
using testing::GlbBuilder;
using testing::two_bone_rig;

// On a failed load this records the error and returns an empty Rigged; later size assertions then
// stop the test instead of indexing into nothing.
Rigged load_ok(const GlbBuilder& b) {
  auto r = rig_import::read(b.bytes(), "rig.glb", 2.2f);
  if (auto* err = std::get_if<std::string>(&r)) {
    ADD_FAILURE() << "load failed: " << *err;
    return {};
  }
  return std::get<Rigged>(std::move(r));
}

// "(loaded)" makes an unexpected success show up as a readable mismatch in EXPECT_EQ.
std::string load_error(const GlbBuilder& b) {
  auto r = rig_import::read(b.bytes(), "rig.glb", 2.2f);
  if (auto* err = std::get_if<std::string>(&r)) return *err;
  return "(loaded)";
}

// Compares component by component, so a failure names the axis that is off.
void expect_near(glm::vec3 a, glm::vec3 b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Builds a bare channel from times, values and path, and samples it with the component count of
// that path: 3 for translation and scale, 4 for rotation, as the value layouts here show.
std::vector<float> sample_of(std::vector<float> times, std::vector<float> values, Path path, float t) {
  Channel ch;
  ch.times = std::move(times);
  ch.values = std::move(values);
  ch.path = path;
  return rig_import::sample(ch, rig_import::components(path), t);
}

// --- Loading -----------------------------------------------------------------

TEST(RigLoad, ReadsNodesSkinsClipsAndFramesTheRestPose) {
  // The builder's rig has three nodes, root, tip and body, one skin over root and tip, and the
  // clips bend and lift.
  const Rigged r = load_ok(two_bone_rig());
  ASSERT_EQ(r.nodes.size(), 3u);
  EXPECT_EQ(r.nodes[1].name, "tip");
  EXPECT_EQ(r.nodes[1].parent, 0u);
  EXPECT_FALSE(r.nodes[0].parent.has_value());
  EXPECT_EQ(r.nodes[1].translation, glm::vec3(0, 1, 0));
  ASSERT_EQ(r.skins.size(), 1u);
  EXPECT_EQ(r.skins[0].joints, (std::vector<uint32_t>{0, 1}));
  ASSERT_EQ(r.clips.size(), 2u);
  EXPECT_EQ(r.clips[0].name, "bend");
  EXPECT_EQ(r.clips[0].duration, 1.0f);
  EXPECT_EQ(r.clips[1].duration, 2.0f);
  ASSERT_EQ(r.skinned.size(), 1u);
  EXPECT_TRUE(r.rigid.empty());
  ASSERT_EQ(r.materials.size(), 1u);
  // Vertex 3 sits at (1, 2, 0) at rest, so x runs 0 to 1 and y runs 0 to 2.
  EXPECT_EQ(r.skinned[0].tris[0], glm::uvec4(0, 1, 2, 64));

  // The rest pose spans x 0..1 and y 0..2: centred on the origin, its
  // largest extent becomes 2.2.
  expect_near(r.centre, {0.5f, 1.0f, 0.0f});
  // The largest extent is the height, 2, so the scale is 2.2 / 2 = 1.1.
  EXPECT_NEAR(r.scale, 1.1f, 1e-6f);
  // framed maps each point p to (p - centre) * scale, as the lift test below also checks.
  const import::Imported rest = r.framed(rig_import::kRestPose, 0.0f);
  glm::vec3 lo(1e30f), hi(-1e30f);
  // Axis-aligned bounds of the framed rest pose.
  for (const glm::vec3& p : rest.positions) lo = glm::min(lo, p), hi = glm::max(hi, p);
  expect_near((lo + hi) * 0.5f, {0, 0, 0});
  EXPECT_NEAR(std::max(hi.x - lo.x, hi.y - lo.y), 2.2f, 1e-5f);
}

// Without skins or animations the rig reader refuses the file and points to --hero. With
// animations kept, the unskinned body mesh loads as a rigid part of node 2.
TEST(RigLoad, StaticFilesAreRefusedAndAnimatedRigidOnesLoad) {
  GlbBuilder still = two_bone_rig();
  still.erase("/animations");
  still.erase("/nodes/2/skin");
  EXPECT_EQ(load_error(still), "rig.glb: no skins and no animations, use --hero for static GLBs");

  GlbBuilder rigid = two_bone_rig();
  rigid.erase("/nodes/2/skin");
  const Rigged r = load_ok(rigid);
  EXPECT_TRUE(r.skinned.empty());
  ASSERT_EQ(r.rigid.size(), 1u);
  EXPECT_EQ(r.rigid[0].node, 2u);

  // A skinned node's primitive without joint data is carried rigidly.
  GlbBuilder no_weights = two_bone_rig();
  // Without WEIGHTS_0 the primitive cannot be skinned, so it moves from the skinned list to the
  // rigid one.
  no_weights.erase("/meshes/0/primitives/0/attributes/WEIGHTS_0");
  const Rigged carried = load_ok(no_weights);
  EXPECT_TRUE(carried.skinned.empty());
  EXPECT_EQ(carried.rigid.size(), 1u);
}

// Node 3 is added with tip as its child, so tip now has two parents and the higher node index
// wins. Nodes with no name become "node" plus their index, and clips become "clip" plus theirs.
TEST(RigLoad, LaterParentWinsAndUnnamedThingsGetIndexNames) {
  GlbBuilder b = two_bone_rig();
  b.set("/nodes/3", R"({"children":[1]})");  // a second parent of "tip"
  b.erase("/nodes/0/name");
  b.erase("/animations/1/name");
  const Rigged r = load_ok(b);
  EXPECT_EQ(r.nodes[1].parent, 3u);
  EXPECT_EQ(r.nodes[0].name, "node0");
  EXPECT_EQ(r.nodes[3].name, "node3");
  EXPECT_EQ(r.clips[1].name, "clip1");
  const std::string text = rig_import::info_text(r);
  EXPECT_NE(text.find("  node0  t="), std::string::npos) << text;
  EXPECT_NE(text.find("    tip  t="), std::string::npos) << text;  // under node3 now
  EXPECT_NE(text.find("  clip1: 2.00s"), std::string::npos) << text;
  // The root, renamed node0, owns the translation channel of lift.
  EXPECT_NE(text.find("    node0.translation (3 keys)"), std::string::npos) << text;
  EXPECT_EQ(rig_import::rig_info_json(r).find("clips")->items()[1].find("name")->str(), "clip1");
}

// The tangents are set to 9 so that any of them leaking into the stored values would show; only
// the middle value of each key is kept.
TEST(RigLoad, CubicSplineKeepsTheValueBetweenTheTangents) {
  GlbBuilder b = two_bone_rig();
  // Three keys of (in-tangent, value, out-tangent) for the root's translation.
  const uint64_t out = b.floats({9, 9, 9, 0, 0, 0, 9, 9, 9,  //
                                 9, 9, 9, 0, 1, 0, 9, 9, 9,  //
                                 9, 9, 9, 0, 2, 0, 9, 9, 9},
                                3);
  b.set("/animations/1/samplers/0/output", std::to_string(out));
  b.set("/animations/1/samplers/0/interpolation", R"("CUBICSPLINE")");
  const Rigged r = load_ok(b);
  EXPECT_EQ(r.clips[1].channels[0].values, (std::vector<float>{0, 0, 0, 0, 1, 0, 0, 2, 0}));
}

// The matrix is column-major: its columns are (0,2,0), (3,0,0) and (0,0,4), so their lengths give
// scales 2, 3 and 4, and the determinant, -24, puts the minus sign on x.
TEST(RigLoad, MatrixNodesAreDecomposedWithTheMirrorOnX) {
  GlbBuilder b = two_bone_rig();
  // Mirror along y, then turn 90 degrees about z, then move: the x scale
  // takes the determinant's sign.
  b.set("/nodes/3", R"({"matrix":[0,2,0,0, 3,0,0,0, 0,0,4,0, 5,6,7,1]})");
  const Rigged r = load_ok(b);
  const rig_import::NodeTrs& n = r.nodes[3];
  expect_near(n.scale, {-2, 3, 4});
  expect_near(n.translation, {5, 6, 7});
  // Rebuilding T * R * S gives the matrix back.
  const glm::mat4 rebuilt = rig_import::world_matrices({n}, std::vector<rig_import::Trs>{n.rest()})[0];
  const float expected[16] = {0, 2, 0, 0, 3, 0, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1};
  for (int k = 0; k < 16; ++k) EXPECT_NEAR(glm::value_ptr(rebuilt)[k], expected[k], 1e-5f) << k;
}

// --- Clip selection --------------------------------------------------------

TEST(RigClips, SelectorsPickByIndexOrExactName) {
  // The clip named "7" checks that a number is always read as an index.
  Rigged r;
  for (const char* name : {"walk", "7", "run"}) r.clips.push_back({name, {}, 1.0f});
  // "+1" counts as index 1. With three clips, "7" is past the end and gives nullopt. A 23-digit
  // number gives nullopt as well. Names match exactly and case-sensitively, and "+" or an empty
  // string match nothing.
  EXPECT_EQ(r.clip_index("1"), 1u);
  EXPECT_EQ(r.clip_index("+1"), 1u);
  EXPECT_EQ(r.clip_index("7"), std::nullopt);  // an index past the list, never a name
  EXPECT_EQ(r.clip_index("99999999999999999999999"), std::nullopt);
  EXPECT_EQ(r.clip_index("walk"), 0u);
  EXPECT_EQ(r.clip_index("Walk"), std::nullopt);
  EXPECT_EQ(r.clip_index("+"), std::nullopt);
  EXPECT_EQ(r.clip_index(""), std::nullopt);
}

// --- Sampling ----------------------------------------------------------------

TEST(RigSample, ClampsAtTheEndsAndInterpolatesBetweenKeys) {
  // Worked values: before 1 s the first key holds (0), 1.5 s is half of 0 to 10 (5), 3 s is half
  // of 10 to 30 (20), and 9 s holds the last key (30). NaN time gives the first key. An empty
  // channel gives zeros of the path's width, and a lone key holds at every time.
  const std::vector<float> times = {1, 2, 4};
  const std::vector<float> values = {0, 0, 0, 10, 0, 0, 30, 0, 0};
  EXPECT_EQ(sample_of(times, values, Path::translation, 0.0f), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(sample_of(times, values, Path::translation, 1.5f), (std::vector<float>{5, 0, 0}));
  EXPECT_EQ(sample_of(times, values, Path::translation, 3.0f), (std::vector<float>{20, 0, 0}));
  EXPECT_EQ(sample_of(times, values, Path::translation, 9.0f), (std::vector<float>{30, 0, 0}));
  EXPECT_EQ(sample_of(times, values, Path::translation, NAN), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(sample_of({}, {}, Path::scale, 1.0f), (std::vector<float>{0, 0, 0}));
  EXPECT_EQ(sample_of({5}, {1, 2, 3}, Path::scale, 9.0f), (std::vector<float>{1, 2, 3}));
}

// 1.0f + 1e-12f rounds to exactly 1.0f, so the first segment has zero width; 1.5 s lies in the
// second segment, halfway from 1 to 2.
TEST(RigSample, KeysAlmostTogetherDoNotDivideByZero) {
  const std::vector<float> v = sample_of({1.0f, 1.0f + 1e-12f, 2.0f}, {0, 0, 0, 1, 1, 1, 2, 2, 2}, Path::scale, 1.5f);
  for (float x : v) EXPECT_TRUE(std::isfinite(x));
  EXPECT_EQ(v, (std::vector<float>{1.5f, 1.5f, 1.5f}));
}

// Linear time u between keys at 0 and 1 must match glm::slerp from identity to a 120-degree turn
// about z.
TEST(RigSample, RotationsSlerpTheShortWay) {
  const glm::quat a(1, 0, 0, 0);
  const glm::quat b = glm::angleAxis(glm::radians(120.0f), glm::vec3(0, 0, 1));
  const std::vector<float> keys = {a.x, a.y, a.z, a.w, b.x, b.y, b.z, b.w};
  for (float u : {0.25f, 0.5f, 0.8f}) {
    const std::vector<float> q = sample_of({0, 1}, keys, Path::rotation, u);
    const glm::quat expected = glm::slerp(a, b, u);
    EXPECT_NEAR(q[0], expected.x, 1e-6f);
    EXPECT_NEAR(q[2], expected.z, 1e-6f);
    EXPECT_NEAR(q[3], expected.w, 1e-6f);
  }
  // q and -q are one orientation: the sample holds still in between.
  const glm::quat q = glm::angleAxis(0.7f, glm::normalize(glm::vec3(1, 2, 3)));
  // The second key is the first negated; taking the short way means the halfway sample is still q,
  // not a blend through zero.
  const std::vector<float> same = sample_of({0, 1}, {q.x, q.y, q.z, q.w, -q.x, -q.y, -q.z, -q.w}, Path::rotation, 0.5f);
  EXPECT_NEAR(same[0], q.x, 1e-6f);
  EXPECT_NEAR(same[3], q.w, 1e-6f);
}

// --- Posing ------------------------------------------------------------------

TEST(RigPose, SkinningFollowsTheJointsAndTheClipTime) {
  // Vertex 3 rests at (1, 2, 0), which is (1, 1, 0) from the tip joint. A 90-degree turn makes
  // that (-1, 1, 0), so it ends at (-1, 2, 0). Vertex 2 goes from (0, 2, 0) to (-1, 1, 0) the same
  // way.
  const Rigged r = load_ok(two_bone_rig());
  // The tip turned 90 degrees about +Z around (0, 1, 0).
  const import::Imported bent = r.world_mesh_raw(0, 1.0f);
  expect_near(bent.positions[0], {0, 0, 0});
  expect_near(bent.positions[2], {-1, 1, 0});
  expect_near(bent.positions[3], {-1, 2, 0});
  // Halfway through "lift" the whole rig is half a unit up.
  const import::Imported lifted = r.world_mesh_raw(1, 1.0f);
  expect_near(lifted.positions[3], {1, 2.5f, 0});
  // A clip outside the list gives the rest pose.
  EXPECT_EQ(r.world_mesh_raw(9, 0.5f).positions, r.world_mesh_raw(rig_import::kRestPose, 0).positions);
}

// Clip time is a fraction that wraps: 1.0 matches 0.0, -0.25 matches 0.75, and NaN gives the pose
// at 0.
TEST(RigPose, NormalisedTimeWrapsAroundTheClip) {
  const Rigged r = load_ok(two_bone_rig());
  EXPECT_EQ(r.framed(1, 0.0f).positions, r.framed(1, 1.0f).positions);
  EXPECT_EQ(r.framed(1, -0.25f).positions, r.framed(1, 0.75f).positions);
  EXPECT_EQ(r.framed(1, NAN).positions, r.framed(1, 0.0f).positions);
  // 0.75 of the 2 s lift is 1.5 s: 0.75 up, framed by the rest pose.
  expect_near(r.framed(1, 0.75f).positions[0], (glm::vec3(0, 0.75f, 0) - r.centre) * r.scale);
}

// Weights 1 and 1 are normalised to 0.5 each. Joint number 9, past the skin's two joints, clamps
// to the last joint, tip.
TEST(RigPose, WeightsAreNormalisedAndJointNumbersClampToTheLast) {
  GlbBuilder b = two_bone_rig();
  // Vertex 3 weighted 1/1 to root and tip; vertex 2 bound to joint 9.
  const uint64_t joints = b.u16s({0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 1, 0, 0}, 4);
  const uint64_t weights = b.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0}, 4);
  b.set("/meshes/0/primitives/0/attributes/JOINTS_0", std::to_string(joints));
  b.set("/meshes/0/primitives/0/attributes/WEIGHTS_0", std::to_string(weights));
  const Rigged r = load_ok(b);
  EXPECT_EQ(r.skinned[0].weights[3], glm::vec4(0.5f, 0.5f, 0, 0));
  // Turning the tip: vertex 2 follows the last joint (the tip) fully,
  // vertex 3 moves half way.
  const import::Imported bent = r.world_mesh_raw(0, 1.0f);
  expect_near(bent.positions[2], {-1, 1, 0});
  expect_near(bent.positions[3], (glm::vec3(1, 2, 0) + glm::vec3(-1, 2, 0)) * 0.5f);
}

// Children come before parents in index order here: node 0's parent is 2 and node 2's parent is 1,
// so node 0's world translation sums (1,0,0) + (0,1,0) + (0,0,1) = (1,1,1).
TEST(RigPose, WorldMatricesFollowParentsInAnyIndexOrder) {
  std::vector<rig_import::NodeTrs> nodes(3);
  nodes[0].parent = 2;
  nodes[0].translation = {1, 0, 0};
  nodes[2].parent = 1;
  nodes[2].translation = {0, 1, 0};
  nodes[1].translation = {0, 0, 1};
  std::vector<rig_import::Trs> local;
  for (const auto& n : nodes) local.push_back(n.rest());
  const auto world = rig_import::world_matrices(nodes, local);
  // Column 3 of a glm matrix holds its translation.
  EXPECT_EQ(glm::vec3(world[0][3]), glm::vec3(1, 1, 1));
  // A cycle built by code is cut where it closes instead of looping.
  nodes[1].parent = 0;
  const auto cut = rig_import::world_matrices(nodes, local);
  EXPECT_EQ(cut.size(), 3u);
}

// --- Reports -----------------------------------------------------------------

TEST(RigReports, TextReportListsTheTreeSkinsAndClips) {
  // Two spaces of indentation per depth, t, r (x, y, z, w) and s to three decimals, then skins by
  // joint name and clips with their channels.
  EXPECT_EQ(rig_import::info_text(load_ok(two_bone_rig())),
            "nodes:\n"
            "  root  t=[0.000, 0.000, 0.000] r=[0.000, 0.000, 0.000, 1.000] s=[1.000, 1.000, 1.000]\n"
            "    tip  t=[0.000, 1.000, 0.000] r=[0.000, 0.000, 0.000, 1.000] s=[1.000, 1.000, 1.000]\n"
            "  body  t=[0.000, 0.000, 0.000] r=[0.000, 0.000, 0.000, 1.000] s=[1.000, 1.000, 1.000]\n"
            "skins:\n"
            "  skin 0: 2 joints, ibm: file\n"
            "    root tip\n"
            "clips:\n"
            "  bend: 1.00s, 1 channels\n"
            "    tip.rotation (2 keys)\n"
            "  lift: 2.00s, 1 channels\n"
            "    root.translation (3 keys)\n");
}

// Without inverseBindMatrices the skin reports "ibm": false. The f32 0.1 widens to
// 0.10000000149011612. Roots have a null parent. Comparing the compact forms checks key order and
// number format together.
TEST(RigReports, JsonReportHasSortedKeysAndWidenedFloats) {
  GlbBuilder b = two_bone_rig();
  b.set("/nodes/1/translation", "[0,0.1,0]");
  b.erase("/skins/0/inverseBindMatrices");
  const json::Value expected = testing::parse_json(
      R"({"clips":[{"channels":[{"keys":2,"node":"tip","path":"rotation"}],"duration":1.0,"name":"bend"},)"
      R"({"channels":[{"keys":3,"node":"root","path":"translation"}],"duration":2.0,"name":"lift"}],)"
      R"("nodes":[{"index":0,"name":"root","parent":null,"r":[0.0,0.0,0.0,1.0],"s":[1.0,1.0,1.0],"t":[0.0,0.0,0.0]},)"
      R"({"index":1,"name":"tip","parent":0,"r":[0.0,0.0,0.0,1.0],"s":[1.0,1.0,1.0],"t":[0.0,0.10000000149011612,0.0]},)"
      R"({"index":2,"name":"body","parent":null,"r":[0.0,0.0,0.0,1.0],"s":[1.0,1.0,1.0],"t":[0.0,0.0,0.0]}],)"
      R"("skins":[{"ibm":false,"joints":["root","tip"]}]})");
  const json::Value report = rig_import::rig_info_json(load_ok(b));
  EXPECT_EQ(json::write_compact(report), json::write_compact(expected));
}

}  // namespace
}  // namespace morvane
