// The avatar GLB: what the file holds, that the reference validator accepts
// it, that the rig reader reads the same clips back, and how writes fail.
#include "avatar/avatar_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "gltf/glb_support.h"
#include "gltf/rig_import.h"
#include "support/temp_dir.h"

namespace morvane::avatar_export {
namespace {

namespace fs = std::filesystem;
using testing::GlbFile;
using testing::numbers;

// Starts from the stock avatar scene and overrides only the hair style, which decides the joint
// count checked below: 0 gives 52 joints, 1 gives 38, 2 gives 34.
scene::GemScene knobs(uint32_t hair_style) {
  scene::GemScene s = avatar::scene();
  s.avatar.hair_style = hair_style;
  return s;
}

// Writes the scene and reads the GLB back; a failed write only records a non-fatal failure
// carrying the returned message, so the caller still gets whatever read_glb yields for that path.
GlbFile written(const testing::TempDir& dir, const std::string& name, const scene::GemScene& scene) {
  const fs::path out = dir.path() / name;
  auto w = write(out, scene);
  EXPECT_TRUE(std::holds_alternative<Written>(w)) << std::get<std::string>(w);
  return testing::read_glb(out);
}

// Resolves a JSON pointer and records a failure naming it when it is missing; the fallback is a
// function-local static, so the returned reference stays valid and callers can keep chaining
// accessors on a default value.
const json::Value& at(const json::Value& doc, const std::string& pointer) {
  static const json::Value null;
  const json::Value* v = doc.pointer(pointer);
  EXPECT_NE(v, nullptr) << pointer;
  return v ? *v : null;
}

// Collects each array item's string in document order, so socket lists are compared with their
// order.
std::vector<std::string> strings(const json::Value& v) {
  std::vector<std::string> out;
  for (const json::Value& s : v.items()) out.emplace_back(s.str());
  return out;
}

double widened(float f) { return static_cast<double>(f); }

TEST(AvatarExport, EveryHairStyleGivesAValidFileWithItsCounts) {
  testing::TempDir dir;
  // Non-finite and out-of-range knobs must still give a valid file with the style's joint count: a
  // NaN gender, an infinite hair channel and a NaN clip time all go through the writer.
  scene::GemScene broken = knobs(0);
  broken.avatar.gender = std::numeric_limits<float>::quiet_NaN();
  broken.avatar.hair = {std::numeric_limits<float>::infinity(), 4.0f, -2.0f};
  broken.avatar.anim_t = std::numeric_limits<float>::quiet_NaN();
  // Colour channels outside 0..1 on both sides; the colour-range test shows how they come out.
  scene::GemScene bright = knobs(1);
  bright.avatar.skin = {3.0f, 0.5f, 0.0f};
  bright.avatar.eyes = {-1.0f, 0.2f, 0.1f};
  const struct {
    std::string name;
    scene::GemScene scene;
    std::size_t joints;
    bool validate;  // style 5 builds what style 2 does
  } cases[] = {{"long.glb", knobs(0), 52, true},   {"bob.glb", knobs(1), 38, true},
               {"short.glb", knobs(2), 34, true},  {"style5.glb", knobs(5), 34, false},
               {"broken.glb", broken, 52, true},   {"bright.glb", bright, 38, true}};
  // Only files marked for validation are gathered, and the validator runs once over all of them
  // after the loop.
  std::vector<fs::path> files;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const GlbFile g = written(dir, c.name, c.scene);
    if (c.validate) files.push_back(dir.path() / c.name);
    const json::Value& doc = g.doc;
    // Node 0 is the avatar's mesh node and the joints follow it, so 52 joints make 53 nodes and
    // joint j is node j + 1.
    EXPECT_EQ(at(doc, "/nodes").items().size(), c.joints + 1);
    EXPECT_EQ(at(doc, "/skins").items().size(), 1u);
    EXPECT_EQ(at(doc, "/skins/0/joints").items().size(), c.joints);
    // The skin's first joint and its skeleton are both node 1, the root joint.
    EXPECT_EQ(at(doc, "/skins/0/joints/0").number().u, 1u);
    EXPECT_EQ(at(doc, "/skins/0/skeleton").number().u, 1u);
    EXPECT_EQ(at(doc, "/animations").items().size(), 14u);
    for (const json::Value& a : at(doc, "/animations").items()) {
      // Each joint has one translation and one rotation channel, each with its own sampler: 52
      // joints give 104 of each.
      EXPECT_EQ(a.find("channels")->items().size(), 2 * c.joints);
      EXPECT_EQ(a.find("samplers")->items().size(), 2 * c.joints);
    }
    // Nine primitives, one per material, with primitive k using material k as the next test
    // checks.
    EXPECT_EQ(at(doc, "/meshes/0/primitives").items().size(), 9u);
    EXPECT_EQ(at(doc, "/materials").items().size(), 9u);
    // Every view starts 4-byte aligned and the buffer is padded.
    for (const json::Value& v : at(doc, "/bufferViews").items()) EXPECT_EQ(v.find("byteOffset")->number().u % 4, 0u);
    EXPECT_EQ(g.bin.size() % 4, 0u);
    // The declared buffer length equals the BIN chunk after padding, so the padding counts toward
    // it.
    EXPECT_EQ(at(doc, "/buffers/0/byteLength").number().u, g.bin.size());
  }
  EXPECT_GLTF_VALID(files);
}

TEST(AvatarExport, DocumentFollowsTheAvatarConventions) {
  testing::TempDir dir;
  const GlbFile g = written(dir, "a.glb", knobs(0));
  const json::Value& doc = g.doc;
  // Compact, keys in ascending byte order.
  EXPECT_TRUE(g.json_chunk.starts_with("{\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":56118,"))
      << g.json_chunk.substr(0, 120);
  EXPECT_EQ(at(doc, "/asset/version").str(), "2.0");
  EXPECT_EQ(at(doc, "/asset/generator").str(), "Morvane Farhold avatar pipeline");
  EXPECT_EQ(at(doc, "/asset/extras/farholdAvatarVersion").number().u, 1u);
  EXPECT_EQ(at(doc, "/scene").number().u, 0u);
  EXPECT_EQ(at(doc, "/scenes/0/name").str(), "Farhold Avatar");
  // The scene lists the mesh node and the root joint as its two roots.
  EXPECT_EQ(numbers(at(doc, "/scenes/0/nodes")), (std::vector<double>{0, 1}));
  EXPECT_EQ(at(doc, "/nodes/0/name").str(), "FH_Avatar");
  EXPECT_EQ(at(doc, "/nodes/0/extras/farholdRole").str(), "avatar");
  EXPECT_EQ(at(doc, "/meshes/0/name").str(), "FH_Avatar_Mesh");
  EXPECT_EQ(at(doc, "/skins/0/name").str(), "FH_Humanoid");

  // Joint nodes: rest TRS widened from f32, children, sockets.
  EXPECT_EQ(at(doc, "/nodes/1/name").str(), "root");
  // Node 2 is the hips, resting 1.28 above the root; rotation and scale are written out even at
  // identity.
  EXPECT_EQ(numbers(at(doc, "/nodes/2/translation")), (std::vector<double>{0, widened(1.28f), 0}));
  EXPECT_EQ(numbers(at(doc, "/nodes/2/rotation")), (std::vector<double>{0, 0, 0, 1}));
  EXPECT_EQ(numbers(at(doc, "/nodes/2/scale")), (std::vector<double>{1, 1, 1}));
  EXPECT_EQ(numbers(at(doc, "/nodes/1/children")), (std::vector<double>{2}));
  EXPECT_EQ(numbers(at(doc, "/nodes/2/children")), (std::vector<double>{3, 11, 19}));  // spine, thigh_l, thigh_r
  EXPECT_EQ(at(doc, "/nodes/14/name").str(), "toe_l");
  EXPECT_EQ(doc.pointer("/nodes/14/children"), nullptr);  // absent on a leaf
  EXPECT_EQ(at(doc, "/nodes/6/children").items().size(), 10u);  // the head carries the ten hair roots
  // Node indexes are joint index plus one: head is joint 5, so node 6; hand_r is joint 17, so node
  // 18; hips is joint 1, so node 2.
  const struct {
    std::size_t node;
    const char* name;
    std::vector<std::string> sockets;
  } sockets[] = {{6, "head", {"head"}},
                 {4, "chest", {"shoulders", "chest", "back"}},
                 {18, "hand_r", {"hands", "main_hand"}},
                 {10, "hand_l", {"off_hand"}},
                 {2, "hips", {"waist", "legs"}},
                 {21, "foot_r", {"feet"}}};
  for (const auto& s : sockets) {
    EXPECT_EQ(at(doc, "/nodes/" + std::to_string(s.node) + "/name").str(), s.name);
    EXPECT_EQ(strings(at(doc, "/nodes/" + std::to_string(s.node) + "/extras/farholdSockets")), s.sockets) << s.name;
  }
  // Joints without sockets still carry an empty extras object: root, neck, foot_l, toe_r and the
  // first and last hair joints.
  for (std::size_t node : {1u, 5u, 13u, 22u, 23u, 52u})
    EXPECT_EQ(at(doc, "/nodes/" + std::to_string(node) + "/extras"), json::Value::object()) << node;

  // Materials: names and factors as the tracer's table, widened.
  const char* names[] = {"Skin", "Hair", "Eye_White", "Eyes", "Pupil", "Face_Dark", "Cloth", "Cloth_Dark", "Hair_Dark"};
  // The reference table comes from a default-constructed Avatar, so this also requires knobs(0) to
  // leave every colour knob at its default.
  const std::vector<gem::PbrMat> table = avatar::materials(scene::Avatar{});
  for (std::size_t k = 0; k < 9; ++k) {
    const std::string m = "/materials/" + std::to_string(k);
    EXPECT_EQ(at(doc, m + "/name").str(), names[k]);
    // Alpha is always written as 1 whatever the table's fourth component holds, metallic is always
    // 0, and roughness is taken from the w of emis_rough.
    const glm::vec4 c = table[k].albedo_metal;
    EXPECT_EQ(numbers(at(doc, m + "/pbrMetallicRoughness/baseColorFactor")),
              (std::vector<double>{widened(c.r), widened(c.g), widened(c.b), 1.0}));
    EXPECT_EQ(at(doc, m + "/pbrMetallicRoughness/metallicFactor").number().d, 0.0);
    EXPECT_EQ(at(doc, m + "/pbrMetallicRoughness/roughnessFactor").number().d, widened(table[k].emis_rough.w));
    EXPECT_EQ(at(doc, "/meshes/0/primitives/" + std::to_string(k) + "/material").number().u, k);
  }
  // Cloth's colour spelled out as widened f32 values, pinning the table itself and not only its
  // agreement with the file.
  EXPECT_EQ(numbers(at(doc, "/materials/6/pbrMetallicRoughness/baseColorFactor")),
            (std::vector<double>{0.18000000715255737, 0.25, 0.4300000071525574, 1.0}));

  // The positions' view starts the buffer and is a vertex view; the
  // inverse bind matrices, times and keys carry no target.
  EXPECT_EQ(at(doc, "/bufferViews/0/byteOffset").number().u, 0u);
  // 34962 is the glTF ARRAY_BUFFER target, marking the positions as vertex data.
  EXPECT_EQ(at(doc, "/bufferViews/0/target").number().u, 34962u);
  const std::size_t ibm = at(doc, "/skins/0/inverseBindMatrices").number().u;
  EXPECT_EQ(at(doc, "/accessors/" + std::to_string(ibm) + "/type").str(), "MAT4");
  // The inverse bind matrices, the first clip's key times and its first rotation keys must each
  // sit in a view with no target.
  for (const std::string& a : {std::to_string(ibm), std::to_string(at(doc, "/animations/0/samplers/0/input").number().u),
                               std::to_string(at(doc, "/animations/0/samplers/1/output").number().u)}) {
    const std::size_t view = at(doc, "/accessors/" + a + "/bufferView").number().u;
    EXPECT_EQ(at(doc, "/bufferViews/" + std::to_string(view)).find("target"), nullptr) << a;
  }
  // The head's inverse bind matrix moves it back down to the origin.
  const std::vector<float> m = testing::accessor_floats(g, ibm, 16);
  ASSERT_EQ(m.size(), 52u * 16);
  // Matrix 5 belongs to the head; glTF matrices are column-major, so element 13 is the
  // translation's y, the negative of the head's rest height 2.4.
  EXPECT_NEAR(m[5 * 16 + 13], -2.4f, 1e-6f);
  // Element 15 is the homogeneous w, exactly 1 for an affine matrix.
  EXPECT_EQ(m[5 * 16 + 15], 1.0f);
}

TEST(AvatarExport, ClipsAreBakedAtTheirKeyCounts) {
  testing::TempDir dir;
  const GlbFile g = written(dir, "a.glb", knobs(2));
  // The index is the clip's position in the enum order; the rows mix looping clips with one-shot
  // ones.
  const struct {
    std::size_t index;
    const char* name;
    std::size_t keys;
    float duration;
    bool loop;
  } cases[] = {{0, "Idle", 25, 2.0f, true},       {1, "Walk", 25, 1.0f, true},    {2, "Run", 25, 0.72f, true},
               {6, "Attack_1H", 19, 0.82f, false}, {9, "Fish", 25, 2.0f, true},    {12, "Hit", 19, 0.48f, false},
               {13, "Sit", 19, 1.2f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string a = "/animations/" + std::to_string(c.index);
    EXPECT_EQ(at(g.doc, a + "/name").str(), c.name);
    // Looping is exported as a per-animation extras flag.
    EXPECT_EQ(at(g.doc, a + "/extras/loop").as_bool(), c.loop);
    const std::size_t input = at(g.doc, a + "/samplers/0/input").number().u;
    const std::string acc = "/accessors/" + std::to_string(input);
    EXPECT_EQ(at(g.doc, acc + "/count").number().u, c.keys);
    // The time accessor's min and max run from 0 to the clip's duration widened from f32.
    EXPECT_EQ(numbers(at(g.doc, acc + "/min")), (std::vector<double>{0.0}));
    EXPECT_EQ(numbers(at(g.doc, acc + "/max")), (std::vector<double>{widened(c.duration)}));
    const std::vector<float> times = testing::accessor_floats(g, input, 1);
    ASSERT_EQ(times.size(), c.keys);
    EXPECT_EQ(times.front(), 0.0f);
    // The last key must equal the f32 duration exactly, so accumulated step error would fail here.
    EXPECT_EQ(times.back(), c.duration);
    EXPECT_EQ(at(g.doc, a + "/channels/0/target/path").str(), "translation");
    EXPECT_EQ(at(g.doc, a + "/channels/1/target/path").str(), "rotation");
    // Channel 1, the root joint's rotation, targets node 1 through sampler 1; the check below
    // relies on joint j's rotation sampler being 2j + 1.
    EXPECT_EQ(at(g.doc, a + "/channels/1/target/node").number().u, 1u);
    EXPECT_EQ(at(g.doc, a + "/channels/1/sampler").number().u, 1u);
    EXPECT_EQ(at(g.doc, a + "/samplers/1/interpolation").str(), "LINEAR");
  }
  // Walk at key 6 (t = 0.25): the left thigh's rotation about X by 0.42.
  const std::size_t thigh_l = 10;  // joint index
  // thigh_l is joint 10, so its rotation keys come from sampler 21.
  const std::size_t rotation = at(g.doc, "/animations/1/samplers/" + std::to_string(2 * thigh_l + 1) + "/output").number().u;
  const std::vector<float> keys = testing::accessor_floats(g, rotation, 4);
  ASSERT_EQ(keys.size(), 25u * 4);
  // Key 6 of 25 is at 6/24 = 0.25 of the Walk cycle; a 0.42 radian turn about X has quaternion x =
  // sin(0.21) and w = cos(0.21), and glTF stores rotations as x, y, z, w.
  EXPECT_NEAR(keys[6 * 4 + 0], std::sin(0.21f), 1e-6f);
  EXPECT_NEAR(keys[6 * 4 + 3], std::cos(0.21f), 1e-6f);
}

// The mesh's bounds, order-free.
std::pair<glm::vec3, glm::vec3> bounds(const std::vector<glm::vec3>& points) {
  // Starting at plus or minus 1e9, the first real vertex replaces both corners; an empty list
  // would return lo above hi.
  glm::vec3 lo(1e9f), hi(-1e9f);
  for (const glm::vec3& p : points) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  return {lo, hi};
}

TEST(AvatarExport, TheRigReaderPosesTheFileLikeTheRecipe) {
  testing::TempDir dir;
  const fs::path out = dir.path() / "a.glb";
  ASSERT_TRUE(std::holds_alternative<Written>(write(out, knobs(0))));
  auto loaded = rig_import::load(out.string(), 2.2f);
  ASSERT_TRUE(std::holds_alternative<rig_import::Rigged>(loaded)) << std::get<std::string>(loaded);
  const rig_import::Rigged& rig = std::get<rig_import::Rigged>(loaded);
  ASSERT_EQ(rig.clips.size(), 14u);
  // The reader's materials must match the tracer's table exactly.
  EXPECT_EQ(rig.materials, avatar::materials(scene::Avatar{}));
  const struct {
    avatar_rig::Clip clip;
    uint32_t key;
  } cases[] = {{avatar_rig::Clip::Walk, 6}, {avatar_rig::Clip::Death, 18}, {avatar_rig::Clip::Hello, 9},
               {avatar_rig::Clip::Sit, 0}};
  for (const auto& c : cases) {
    const avatar_rig::ClipInfo& info = avatar_rig::info(c.clip);
    SCOPED_TRACE(info.name);
    // The key as a fraction of the clip: Walk key 6 of 25 is 6/24 = 0.25, Death key 18 of 19 is 1,
    // Hello key 9 of 19 is 0.5, Sit key 0 is 0.
    const float t = static_cast<float>(c.key) / static_cast<float>(info.keys - 1);
    scene::GemScene s = knobs(0);
    s.avatar.anim = static_cast<uint32_t>(c.clip);
    // The recipe takes that fraction as its clip time, while the reader's mesh below is asked at
    // seconds, duration times the fraction: Death at 1 becomes 1.5 s.
    s.avatar.anim_t = t;
    const auto [want_lo, want_hi] = bounds(avatar::posed(s).positions);
    const std::size_t clip = static_cast<std::size_t>(c.clip);
    EXPECT_EQ(rig.clips[clip].name, info.name);
    EXPECT_NEAR(rig.clips[clip].duration, info.duration, 1e-6f);
    // Both meshes are compared by their bounding corners only, within 1e-4.
    const auto [lo, hi] = bounds(rig.world_mesh_raw(clip, info.duration * t).positions);
    EXPECT_LT(glm::length(lo - want_lo), 1e-4f);
    EXPECT_LT(glm::length(hi - want_hi), 1e-4f);
  }
}

// (The validator checks a file of such colours in the first test.)
TEST(AvatarExport, ColourFactorsStayInTheRangeTheFormatAllows) {
  testing::TempDir dir;
  scene::GemScene s = knobs(1);
  s.avatar.skin = {3.0f, 0.5f, 0.0f};
  s.avatar.eyes = {-1.0f, 0.2f, 0.1f};
  const GlbFile g = written(dir, "bright.glb", s);
  // Skin's red of 3 comes out as 1 and the eyes' red of -1 as 0; in-range channels pass through
  // widened.
  EXPECT_EQ(numbers(at(g.doc, "/materials/0/pbrMetallicRoughness/baseColorFactor")),
            (std::vector<double>{1.0, 0.5, 0.0, 1.0}));
  EXPECT_EQ(numbers(at(g.doc, "/materials/3/pbrMetallicRoughness/baseColorFactor")),
            (std::vector<double>{0.0, widened(0.2f), widened(0.1f), 1.0}));
}

TEST(AvatarExport, AVertexThatIsNotFiniteNeverReachesAFile) {
  // Each pass poisons one field of vertex 7, position first and normal second; glb_bytes must
  // refuse with the same message either way, and nothing is written to disk.
  for (int field = 0; field < 2; ++field) {
    avatar::ExportData d = avatar::export_data(knobs(2));
    (field == 0 ? d.mesh.positions : d.mesh.normals)[7].y = std::numeric_limits<float>::quiet_NaN();
    auto bytes = glb_bytes(d);
    ASSERT_TRUE(std::holds_alternative<std::string>(bytes)) << field;
    EXPECT_EQ(std::get<std::string>(bytes), "avatar vertex 7 has no finite position and normal");
  }
}

TEST(AvatarExport, FailedWritesLeaveNothingHalfDone) {
  testing::TempDir dir;
  std::ofstream(dir.file("plain")) << "x";
  fs::create_directories(dir.path() / "folder.glb");
  // Two refusals: a parent path that is a regular file, and a target that is an existing folder,
  // which must be left standing.
  const struct {
    fs::path out;
    std::string starts;
  } cases[] = {{dir.path() / "plain" / "a.glb", dir.file("plain/a.glb") + ": cannot create folder " + dir.file("plain")},
               {dir.path() / "folder.glb", dir.file("folder.glb") + ": is a folder"}};
  for (const auto& c : cases) {
    auto w = write(c.out, knobs(0));
    ASSERT_TRUE(std::holds_alternative<std::string>(w)) << c.out;
    EXPECT_TRUE(std::get<std::string>(w).starts_with(c.starts)) << std::get<std::string>(w);
  }
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder.glb"));
  // An earlier file is replaced whole; nothing is left beside it.
  std::ofstream(dir.file("old.glb")) << "old";
  // Missing parent folders are created on demand.
  ASSERT_TRUE(std::holds_alternative<Written>(write(dir.path() / "deep" / "er" / "a.glb", knobs(0))));
  // Overwriting a three-byte file must leave the full export, over a megabyte, in its place.
  ASSERT_TRUE(std::holds_alternative<Written>(write(dir.path() / "old.glb", knobs(0))));
  EXPECT_GT(fs::file_size(dir.path() / "old.glb"), 1000000u);
  std::size_t entries = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    // No entry may carry .partial in its name after any of these writes, the failed ones included.
    EXPECT_EQ(e.path().string().find(".partial"), std::string::npos) << e.path();
    ++entries;
  }
  EXPECT_EQ(entries, 4u);  // plain, folder.glb, deep, old.glb
}

}  // namespace
}  // namespace morvane::avatar_export
