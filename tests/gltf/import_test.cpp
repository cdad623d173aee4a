// The GLB reader on well-formed files: the container's tolerances, the
// default scene walk and its order, node matrices, normals, accessors,
// materials and the joining of imported meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "gltf/glb_builder.h"
#include "gltf/import.h"
#include "support/scoped_env.h"

namespace morvane {
namespace {

using import::Imported;
using testing::GlbBuilder;
using testing::one_triangle;
using testing::raw_glb;
using testing::RawChunk;

Imported read_ok(const std::vector<uint8_t>& bytes) {
  auto r = import::read_glb(bytes, "test.glb");
  if (auto* err = std::get_if<std::string>(&r)) {
    ADD_FAILURE() << "read failed: " << *err;
    return {};
  }
  return std::get<Imported>(std::move(r));
}

void expect_near(glm::vec3 a, glm::vec3 b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// --- Container ---------------------------------------------------------------

TEST(GlbContainer, ChunkWalkToleratesWhatTheFormatAllows) {
  // The smallest document the reader accepts; both the version-1 read and the last-chunk-wins case
  // use it.
  const std::string doc = R"({"asset":{"version":"2.0"}})";
  // Version 1 in the header is still read; unknown chunk types are skipped;
  // the last JSON chunk wins.
  EXPECT_TRUE(std::holds_alternative<Imported>(import::read_glb(raw_glb({{glb::kChunkJson, doc}}, 1), "x")));
  // An unknown chunk type comes first, then two JSON chunks. The split's doc has "asset" and not
  // "a", so the later JSON chunk replaced the earlier one rather than being merged with it.
  auto split = import::split_glb(raw_glb({{0x12345678, "skip"}, {glb::kChunkJson, R"({"a":1})"}, {glb::kChunkJson, doc}}));
  ASSERT_TRUE(std::holds_alternative<import::Glb>(split));
  EXPECT_TRUE(std::get<import::Glb>(split).doc.find("asset"));
  EXPECT_FALSE(std::get<import::Glb>(split).doc.find("a"));
}

// The binary chunk header claims 1000 bytes, but the file ends soon after the six data bytes. The
// split keeps what is there instead of refusing the file.
TEST(GlbContainer, BinChunkClaimingMoreThanTheFileIsCutAtTheEnd) {
  std::vector<uint8_t> bytes =
      raw_glb({{glb::kChunkJson, "{}"}, {glb::kChunkBin, std::string("\x01\x02\x03\x04\x05\x06", 6), 1000}});
  auto split = import::split_glb(bytes);
  ASSERT_TRUE(std::holds_alternative<import::Glb>(split));
  // Six data bytes and the two padding bytes the file holds after them.
  EXPECT_EQ(std::get<import::Glb>(split).bin.size(), 8u);
  // Index 5 is the last data byte, so the cut-off buffer still starts at the chunk's first byte.
  EXPECT_EQ(std::get<import::Glb>(split).bin[5], 6);
}

TEST(GlbContainer, BinTypeNeedsItsZeroFourthByte) {
  // The low three bytes of this type match the binary chunk type, but the high byte is 0x20
  // instead of zero. The chunk is therefore treated as unknown and skipped, and bin stays empty.
  auto split = import::split_glb(raw_glb({{glb::kChunkJson, "{}"}, {0x4E4942u | (0x20u << 24), "abcd"}}));
  ASSERT_TRUE(std::holds_alternative<import::Glb>(split));
  EXPECT_TRUE(std::get<import::Glb>(split).bin.empty());
}

TEST(GlbContainer, MissingFileNamesThePathAndTheSystemError) {
  // Errors take the form "path: message". For a missing file the message is the system's text for
  // the failed open.
  auto r = import::load_glb("/nonexistent/dir/x.glb");
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "/nonexistent/dir/x.glb: No such file or directory");
  // A folder gets its own message instead of a read error.
  auto dir = import::load_glb("/");
  ASSERT_TRUE(std::holds_alternative<std::string>(dir));
  EXPECT_EQ(std::get<std::string>(dir), "/: is a folder, not a file");
  // Devices are refused by name before a byte is read: one that never runs
  // dry (/dev/zero) would otherwise be read to the limit.
  for (const char* device : {"/dev/null", "/dev/zero"}) {
    auto refused = import::load_glb(device);
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_EQ(std::get<std::string>(refused), std::string(device) + ": not a regular file (a pipe, device or socket)");
  }
}

// --- Scene walk ----------------------------------------------------------------

// A document of `nodes` whose meshes are single triangles at x = mesh index,
// with the material of the same index.
GlbBuilder triangles_doc(std::string_view scenes_and_nodes, int meshes) {
  // Mesh m is the triangle (m,0,0), (m+1,0,0), (m,1,0) with material m, whose metallicFactor is
  // also m. Both the first vertex's x and the material's metal value therefore tell which mesh an
  // output triangle came from. floats() returns the accessor index that POSITION points to.
  GlbBuilder b(R"({"asset":{"version":"2.0"}})");
  for (int m = 0; m < meshes; ++m) {
    const float x = static_cast<float>(m);
    const uint64_t a = b.floats({x, 0, 0, x + 1, 0, 0, x, 1, 0}, 3);
    b.set("/meshes/" + std::to_string(m), R"({"primitives":[{"attributes":{"POSITION":)" + std::to_string(a) +
                                               R"(},"material":)" + std::to_string(m) + "}]}");
    b.set("/materials/" + std::to_string(m), R"({"pbrMetallicRoughness":{"metallicFactor":)" + std::to_string(m) + "}}");
  }
  const json::Value extra = testing::parse_json(scenes_and_nodes);
  // Each top-level member of scenes_and_nodes is written under its own key at the document root,
  // so "scene", "scenes" and "nodes" come from the caller.
  for (const json::Member& m : extra.members()) b.set("/" + std::string(m.key), json::write_compact(m.value));
  return b;
}

TEST(GlbSceneWalk, ReadsTheChosenSceneOrTheFirst) {
  const std::string nodes = R"("nodes":[{"mesh":0},{"mesh":1}])";
  // "scene":1 picks the second scene, whose only root is node 1 with mesh 1. Its first vertex has
  // x = 1.
  Imported second = read_ok(triangles_doc(R"({"scene":1,"scenes":[{"nodes":[0]},{"nodes":[1]}],)" + nodes + "}", 2).bytes());
  ASSERT_EQ(second.positions.size(), 3u);
  EXPECT_EQ(second.positions[0].x, 1.0f);
  // With no "scene" key the first scene is read. Its root is node 0, so x = 0.
  Imported first = read_ok(triangles_doc(R"({"scenes":[{"nodes":[0]},{"nodes":[1]}],)" + nodes + "}", 2).bytes());
  ASSERT_EQ(first.positions.size(), 3u);
  EXPECT_EQ(first.positions[0].x, 0.0f);
}

TEST(GlbSceneWalk, MissingSceneOrNodeListGivesAnEmptyMesh) {
  // The three documents have no scenes at all, a scene without "nodes", and a scene index of 5
  // when only one scene exists. Each one reads without error (read_ok would record one) and gives
  // an empty mesh.
  for (const char* doc : {R"({"nodes":[{"mesh":0}]})", R"({"scenes":[{}],"nodes":[{"mesh":0}]})",
                          R"({"scene":5,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}]})"}) {
    Imported m = read_ok(triangles_doc(doc, 1).bytes());
    EXPECT_TRUE(m.positions.empty()) << doc;
    EXPECT_TRUE(m.tris.empty()) << doc;
  }
}

TEST(GlbSceneWalk, LastRootAndLastChildAreVisitedFirst) {
  // Roots 0 and 1; node 1 has children 2 and 3. Visit order: 1, 3, 2, 0.
  Imported m = read_ok(triangles_doc(R"({"scenes":[{"nodes":[0,1]}],"nodes":[{"mesh":0},{"mesh":1,"children":[2,3]},)"
                                     R"({"mesh":2},{"mesh":3}]})",
                                     4)
                           .bytes());
  ASSERT_EQ(m.positions.size(), 12u);
  // Mesh index of the k-th visited node. Each mesh is one triangle of three unindexed vertices, so
  // visit k starts at position 3k.
  const float order[] = {1, 3, 2, 0};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(m.positions[3 * k].x, order[k]);
    // Materials are numbered in first-use order: 64, 65, 66, 67.
    EXPECT_EQ(m.tris[k], glm::uvec4(3 * k, 3 * k + 1, 3 * k + 2, 64 + k));
    // The metal value of material slot k equals the mesh index visited k-th. The material table is
    // therefore filled in the order of the walk, not in document order.
    EXPECT_EQ(m.mats[k].albedo_metal.w, order[k]);
  }
}

TEST(GlbSceneWalk, ChildrenInheritTheirParentsWorldMatrix) {
  // The child's world matrix is the parent's translation times its own scale. Vertex (1,0,0)
  // scales to (2,0,0) and moves to (2,10,0); vertex (0,1,0) becomes (0,2,0) and then (0,12,0).
  Imported m = read_ok(triangles_doc(R"({"scenes":[{"nodes":[0]}],"nodes":[{"translation":[0,10,0],"children":[1]},)"
                                     R"({"scale":[2,2,2],"mesh":0}]})",
                                     1)
                           .bytes());
  ASSERT_EQ(m.positions.size(), 3u);
  expect_near(m.positions[1], {2, 10, 0});
  expect_near(m.positions[2], {0, 12, 0});
}

// --- Node matrices ---------------------------------------------------------

glm::mat4 local_of(std::string_view node_json) {
  // Same pattern as read_ok. On an error it returns an all-zero matrix, so every later comparison
  // fails visibly instead of throwing on std::get.
  auto m = import::node_local(testing::parse_json(node_json));
  if (auto* err = std::get_if<std::string>(&m)) {
    ADD_FAILURE() << *err;
    return glm::mat4(0.0f);
  }
  return std::get<glm::mat4>(m);
}

TEST(GlbNodeMatrix, MatrixOfSixteenWinsOverTrsAndOtherLengthsFallBack) {
  // The sixteen numbers are read column-major: the last four, 5 6 7 1, become column 3. The
  // translation field is ignored when a full matrix is present.
  const glm::mat4 m = local_of(R"({"matrix":[1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1],"translation":[1,1,1]})");
  EXPECT_EQ(m[3], glm::vec4(5, 6, 7, 1));
  // Fifteen numbers are not a matrix. The node falls back to its TRS fields, so column 3 carries
  // the translation (1,2,3).
  const glm::mat4 trs = local_of(R"({"matrix":[1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7],"translation":[1,2,3]})");
  EXPECT_EQ(trs[3], glm::vec4(1, 2, 3, 1));
}

TEST(GlbNodeMatrix, ZeroRotationIsIdentityAndOthersAreNormalised) {
  // An all-zero quaternion cannot be normalised and is read as no rotation.
  EXPECT_EQ(local_of(R"({"rotation":[0,0,0,0]})"), glm::mat4(1.0f));
  // (0,0,0,2) normalises to (0,0,0,1), the identity rotation.
  EXPECT_EQ(local_of(R"({"rotation":[0,0,0,2]})"), glm::mat4(1.0f));
  // 90 degrees about +Z scaled by 3 along x: x maps to 3y.
  const glm::mat4 m = local_of(R"({"rotation":[0,0,0.7071068,0.7071068],"scale":[3,1,1]})");
  // Column 0 is the image of the x axis: scale 3 gives (3,0,0), and the quarter turn about Z gives
  // (0,3,0).
  EXPECT_NEAR(m[0][1], 3.0f, 1e-5f);
  EXPECT_NEAR(m[0][0], 0.0f, 1e-5f);
}

TEST(GlbNodeMatrix, NonNumbersReadTheirFieldsDefault) {
  // "a" in translation reads as 0 and null in scale reads as 1. Each bad entry falls back to its
  // own field's default, not a shared one.
  const glm::mat4 m = local_of(R"({"translation":[1,"a",3],"scale":[2,null,2]})");
  EXPECT_EQ(m[3], glm::vec4(1, 0, 3, 1));
  EXPECT_EQ(m[1][1], 1.0f);  // scale entries that are not numbers read 1
  EXPECT_EQ(m[0][0], 2.0f);
}

// --- Normals -----------------------------------------------------------------

// One primitive of the given positions (and normals, when not empty)
// under a root node with the given fields.
GlbBuilder primitive_doc(const std::vector<float>& positions, const std::vector<float>& normals,
                         std::string_view node_fields = "") {
  // Starts from the shared one-mesh document and replaces its POSITION accessor. NORMAL is added
  // only when normals are given, and each member of node_fields is written onto node 0.
  GlbBuilder b(testing::kOneMeshDoc);
  b.set("/meshes/0/primitives/0/attributes/POSITION", std::to_string(b.floats(positions, 3)));
  if (!normals.empty()) b.set("/meshes/0/primitives/0/attributes/NORMAL", std::to_string(b.floats(normals, 3)));
  const json::Value fields = testing::parse_json("{" + std::string(node_fields) + "}");
  for (const json::Member& m : fields.members()) b.set("/nodes/0/" + std::string(m.key), json::write_compact(m.value));
  return b;
}

TEST(GlbNormals, NonUniformScaleKeepsNormalsPerpendicularAndMirroringKeepsThemUnit) {
  // A triangle in the plane x + y = 1 with its true normal.
  const std::vector<float> p = {1, 0, 0, 0, 1, 0, 0, 1, 1};
  const float h = std::sqrt(0.5f);
  const std::vector<float> n = {h, h, 0, h, h, 0, h, h, 0};
  // The cases are a non-uniform stretch, a mirror that flips the determinant's sign, and a mix of
  // mirror, stretch and shrink. Transforming normals with the position matrix itself would fail
  // the perpendicularity check in the first case.
  for (const char* node : {R"("scale":[4,1,1])", R"("scale":[-1,1,1])", R"("scale":[1,-3,0.5])"}) {
    Imported m = read_ok(primitive_doc(p, n, node).bytes());
    ASSERT_EQ(m.normals.size(), 3u) << node;
    // The edges are taken from the transformed output positions, so the normals are checked
    // against the world-space triangle.
    const glm::vec3 e1 = m.positions[1] - m.positions[0], e2 = m.positions[2] - m.positions[0];
    for (const glm::vec3& normal : m.normals) {
      EXPECT_NEAR(glm::length(normal), 1.0f, 1e-6f) << node;
      EXPECT_NEAR(glm::dot(normal, e1), 0.0f, 1e-6f) << node;
      EXPECT_NEAR(glm::dot(normal, e2), 0.0f, 1e-6f) << node;
    }
  }
}

TEST(GlbNormals, MissingNormalsAreAreaWeightedAndShippedOnesAreKept) {
  // Two triangles sharing vertex 0: a large one in z = 0 and a small one in
  // x = 0, unindexed copies of the shared corner welded by indices.
  GlbBuilder b = primitive_doc({0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 1}, {});
  // Vertex 0 is used by both triangles and vertex 2 by both; vertices 1 and 3 each belong to one
  // triangle only.
  b.set("/meshes/0/primitives/0/indices", std::to_string(b.u16s({0, 1, 2, 0, 2, 3})));
  Imported m = read_ok(b.bytes());
  ASSERT_EQ(m.normals.size(), 4u);
  // Face normals (unnormalised): (0, 0, 16) and (4, 0, 0); their sum at
  // vertex 0 leans toward the larger face.
  expect_near(m.normals[0], glm::normalize(glm::vec3(4, 0, 16)));
  expect_near(m.normals[1], {0, 0, 1});
  expect_near(m.normals[3], {1, 0, 0});

  // Shipped normals (deliberately not the face normal) come out as stored.
  Imported kept = read_ok(primitive_doc({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 0, 0, 1, 0, 1, 0, 0}).bytes());
  EXPECT_EQ(kept.normals[0], glm::vec3(0, 1, 0));
  EXPECT_EQ(kept.normals[2], glm::vec3(1, 0, 0));
}

TEST(GlbNormals, OnlyUnusableShippedNormalsAreRepaired) {
  // Vertex 1 ships a zero normal; the others keep theirs.
  Imported m = read_ok(primitive_doc({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 0, 0, 0, 0, 0, 1, 0}).bytes());
  EXPECT_EQ(m.normals[0], glm::vec3(0, 1, 0));
  expect_near(m.normals[1], {0, 0, 1});
  // A degenerate triangle without normals gets zero normals, not NaN.
  Imported flat = read_ok(primitive_doc({0, 0, 0, 1, 0, 0, 2, 0, 0}, {}).bytes());
  for (const glm::vec3& n : flat.normals) EXPECT_EQ(n, glm::vec3(0.0f));
}

// --- Accessors and triangles -----------------------------------------------

TEST(GlbAccessors, StrideSkipsBytesAndIntegersKeepTheirValue) {
  GlbBuilder b = primitive_doc({0, 0, 0, 1, 0, 0, 0, 1, 0}, {});
  // Positions with a fourth float per element that the stride skips.
  const uint64_t strided = b.floats({5, 6, 7, 99, 8, 9, 10, 99, 11, 12, 13, 99}, 4);
  // A stride of 16 bytes is four floats, so each element starts one float after the previous
  // element's third value. The 99s are never read.
  b.set("/bufferViews/" + std::to_string(strided) + "/byteStride", "16");
  b.set("/accessors/" + std::to_string(strided) + "/type", R"("VEC3")");
  b.set("/accessors/" + std::to_string(strided) + "/count", "3");
  b.set("/meshes/0/primitives/0/attributes/POSITION", std::to_string(strided));
  // Unsigned-byte texture coordinates, normalized flag ignored.
  const uint64_t uv = b.add<uint8_t>({0, 255, 128, 7, 1, 2}, 5121, 2, "VEC2");
  // Despite the flag, 255 comes out as 255.0 and not 1.0. The stored integers keep their value.
  b.set("/accessors/" + std::to_string(uv) + "/normalized", "true");
  b.set("/meshes/0/primitives/0/attributes/TEXCOORD_0", std::to_string(uv));
  Imported m = read_ok(b.bytes());
  ASSERT_EQ(m.positions.size(), 3u);
  EXPECT_EQ(m.positions[1], glm::vec3(8, 9, 10));
  EXPECT_EQ(m.positions[2], glm::vec3(11, 12, 13));
  EXPECT_EQ(m.uvs[0], glm::vec2(0, 255));
  EXPECT_EQ(m.uvs[1], glm::vec2(128, 7));
}

TEST(GlbAccessors, TrailingIndicesAndVerticesMakeNoTriangle) {
  GlbBuilder indexed = primitive_doc({0, 0, 0, 1, 0, 0, 0, 1, 0}, {});
  // Five indices make one full triangle, and the last two are ignored.
  indexed.set("/meshes/0/primitives/0/indices", std::to_string(indexed.u32s({0, 1, 2, 2, 1})));
  EXPECT_EQ(read_ok(indexed.bytes()).tris.size(), 1u);
  // Five unindexed vertices also make one triangle. The leftover two vertices are still appended
  // to positions.
  Imported loose = read_ok(primitive_doc({0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5, 6, 6, 6}, {}).bytes());
  ASSERT_EQ(loose.tris.size(), 1u);
  EXPECT_EQ(loose.positions.size(), 5u);  // the vertices stay, only the triangle is dropped
  // A primitive without a material gets the first table slot, which is numbered 64.
  EXPECT_EQ(loose.tris[0], glm::uvec4(0, 1, 2, 64));
}

TEST(GlbAccessors, OtherModesAndPrimitivesWithoutPositionAreSkipped) {
  // In glTF these are lines, points and triangle strips. Primitives of any mode other than
  // triangles are left out and produce no vertices.
  for (const char* mode : {"1", "0", "5"}) {
    GlbBuilder b = primitive_doc({0, 0, 0, 1, 0, 0, 0, 1, 0}, {});
    b.set("/meshes/0/primitives/0/mode", mode);
    EXPECT_TRUE(read_ok(b.bytes()).positions.empty()) << mode;
  }
  // A mode that is not a non-negative integer reads as triangles.
  for (const char* mode : {"4", R"("4")", "-1", "4.5"}) {
    GlbBuilder b = primitive_doc({0, 0, 0, 1, 0, 0, 0, 1, 0}, {});
    b.set("/meshes/0/primitives/0/mode", mode);
    EXPECT_EQ(read_ok(b.bytes()).tris.size(), 1u) << mode;
  }
  GlbBuilder no_position = primitive_doc({0, 0, 0, 1, 0, 0, 0, 1, 0}, {});
  // POSITION holds the string "0", not an accessor number. The primitive is skipped and the read
  // still succeeds.
  no_position.set("/meshes/0/primitives/0/attributes/POSITION", R"("0")");
  EXPECT_TRUE(read_ok(no_position.bytes()).positions.empty());
}

TEST(GlbAccessors, ReadAccessorGivesCountTimesComponents) {
  GlbBuilder b;
  // Eight unsigned 16-bit values; the test reads them as accessor 0.
  b.u16s({1, 2, 3, 4, 5, 6, 7, 8}, 4);
  const std::vector<uint8_t> bytes = b.bytes();
  auto split = import::split_glb(bytes);
  ASSERT_TRUE(std::holds_alternative<import::Glb>(split));
  const import::Glb& g = std::get<import::Glb>(split);
  // The result holds four values, two elements of k = 2 components each. Element 1 starts four
  // bytes in, at the value 3.
  auto two = import::read_accessor(g.doc, g.bin, 0, 2);  // the caller's k decides, not the type
  ASSERT_TRUE(std::holds_alternative<std::vector<float>>(two));
  // Without a byteStride the elements are k x size bytes apart.
  EXPECT_EQ(std::get<std::vector<float>>(two), (std::vector<float>{1, 2, 3, 4}));
}

// --- Materials -----------------------------------------------------------------

import::PbrMat material_of(std::string_view materials_json, std::optional<uint64_t> key) {
  // Wraps the materials array into a document. A key of nullopt stands for a primitive that names
  // no material.
  const json::Value doc = testing::parse_json(R"({"materials":)" + std::string(materials_json) + "}");
  auto m = import::material(doc, key);
  if (auto* err = std::get_if<std::string>(&m)) {
    ADD_FAILURE() << *err;
    return {};
  }
  return std::get<import::PbrMat>(m);
}

TEST(GlbMaterials, DefaultsForMissingMaterialsAndFieldsFollowTheTable) {
  // The grey default: albedo 0.6, metal 0 (in w), no emission, roughness 0.6 (in w), no texture
  // flags.
  const import::PbrMat none = material_of("[]", std::nullopt);
  EXPECT_EQ(none.albedo_metal, glm::vec4(0.6f, 0.6f, 0.6f, 0.0f));
  EXPECT_EQ(none.emis_rough, glm::vec4(0, 0, 0, 0.6f));
  EXPECT_EQ(none.tex_flags, glm::vec4(0.0f));
  // An index past the end of the array gets the same grey default as having no material at all.
  EXPECT_EQ(material_of("[{}]", 3), none);  // index outside `materials`
  EXPECT_EQ(material_of("[{}]", 0), none);  // no pbrMetallicRoughness: the grey default
  // pbrMetallicRoughness present but empty: glTF's own defaults.
  const import::PbrMat empty = material_of(R"([{"pbrMetallicRoughness":{}}])", 0);
  // With the block present, glTF's own defaults apply: white base colour with metal 1, and
  // roughness 1.
  EXPECT_EQ(empty.albedo_metal, glm::vec4(1, 1, 1, 1));
  EXPECT_EQ(empty.emis_rough, glm::vec4(0, 0, 0, 1));
}

TEST(GlbMaterials, FactorsStrengthAndTextureFlag) {
  const import::PbrMat m = material_of(
      R"([{"pbrMetallicRoughness":{"baseColorFactor":[0.1,0.2,0.3,0.5],"metallicFactor":0.25,"roughnessFactor":0.75,)"
      R"("baseColorTexture":{"index":0}},"emissiveFactor":[1,0.5,0],)"
      R"("extensions":{"KHR_materials_emissive_strength":{"emissiveStrength":4}}}])",
      0);
  // The base colour's alpha of 0.5 is dropped, because w carries the metallic factor.
  EXPECT_EQ(m.albedo_metal, glm::vec4(0.1f, 0.2f, 0.3f, 0.25f));
  // The emissive strength multiplies the factor: (1,0.5,0) × 4 = (4,2,0). Roughness rides in w.
  EXPECT_EQ(m.emis_rough, glm::vec4(4, 2, 0, 0.75f));
  // x flags a base colour texture.
  EXPECT_EQ(m.tex_flags, glm::vec4(1, 0, 0, 0));
}

TEST(GlbMaterials, LedOverrideNeedsANameWithLedAndExactlyThreeNumbers) {
  // The first material's name contains LED and it has strength 2. The second has no name and no
  // strength.
  const char* mats = R"([{"name":"Front LED strip","emissiveFactor":[0,0,1],)"
                     R"("extensions":{"KHR_materials_emissive_strength":{"emissiveStrength":2}}},)"
                     R"({"emissiveFactor":[0,0,1]}])";
  {
    // Spaces around the numbers are accepted. The override replaces the emissive factor and
    // strength still applies, so (1,0.2,0) × 2 = (2,0.4,0).
    testing::ScopedEnv env(testing::EnvVars{{"OPAL_LED_RGB", "1, 0.2 ,0"}});
    EXPECT_EQ(glm::vec3(material_of(mats, 0).emis_rough), glm::vec3(2, 0.4f, 0));
    EXPECT_EQ(glm::vec3(material_of(mats, 1).emis_rough), glm::vec3(0, 0, 1));  // no name, never overridden
  }
  // Two numbers, four numbers and non-numbers are each ignored. The stored (0,0,1) × 2 = (0,0,2)
  // stays.
  for (const char* value : {"1,2", "1,2,3,4", "a,b,c"}) {
    testing::ScopedEnv env(testing::EnvVars{{"OPAL_LED_RGB", value}});
    EXPECT_EQ(glm::vec3(material_of(mats, 0).emis_rough), glm::vec3(0, 0, 2)) << value;
  }
  // With the variable removed the stored factor also stays.
  testing::ScopedEnv unset(testing::EnvVars{{"OPAL_LED_RGB", std::nullopt}});
  EXPECT_EQ(glm::vec3(material_of(mats, 0).emis_rough), glm::vec3(0, 0, 2));
}

TEST(GlbMaterials, TableIsInFirstUseOrderWithOneEntryPerKey) {
  // Four primitives: material 1, none, material 1 again, material 0.
  GlbBuilder b(testing::kOneMeshDoc);
  // One position accessor is shared by all four primitives, so each gives the same triangle.
  const uint64_t p = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3);
  const std::string attr = R"({"attributes":{"POSITION":)" + std::to_string(p) + "}";
  b.set("/meshes/0/primitives", "[" + attr + R"(,"material":1},)" + attr + "}," + attr + R"(,"material":1},)" + attr +
                                    R"(,"material":0}])");
  b.set("/materials", R"([{"name":"a"},{"name":"b","pbrMetallicRoughness":{"metallicFactor":0.5}}])");
  Imported m = read_ok(b.bytes());
  ASSERT_EQ(m.tris.size(), 4u);
  // Slot ids start at 64. Material 1 takes 64, no material takes 65, the second use of material 1
  // reuses 64, and material 0 takes 66.
  EXPECT_EQ(m.tris[0].w, 64u);
  EXPECT_EQ(m.tris[1].w, 65u);
  EXPECT_EQ(m.tris[2].w, 64u);
  EXPECT_EQ(m.tris[3].w, 66u);
  ASSERT_EQ(m.mats.size(), 3u);
  // Slot 0 holds material 1, the one with metallicFactor 0.5.
  EXPECT_EQ(m.mats[0].albedo_metal.w, 0.5f);
  // Slot 1 is the no-material grey default. Material 0 also reads as grey, but it keeps its own
  // slot because its key differs.
  EXPECT_EQ(m.mats[1], material_of("[]", std::nullopt));
}

// --- Joining -------------------------------------------------------------------

Imported small(float x, uint32_t material_id) {
  // Three vertices in the plane at the given x, with normals along +x, one triangle using
  // material_id, and one default material.
  Imported m;
  m.positions = {{x, 0, 0}, {x, 1, 0}, {x, 0, 1}};
  m.normals = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
  m.uvs = {{0, 0}, {1, 0}, {0, 1}};
  m.tris = {{0, 1, 2, material_id}};
  m.mats = {import::PbrMat{}};
  return m;
}

TEST(ImportedJoin, AppendMovesIndicesAndMaterialIds) {
  Imported a = small(0, 64);
  // Appending shifts the second part's indices by the three vertices already present, and its
  // material ids by a's one material. 0,1,2 becomes 3,4,5 and 64 becomes 65.
  const auto range = a.append(small(5, 64));
  EXPECT_EQ(range, (Imported::Range{3, 3}));
  ASSERT_EQ(a.tris.size(), 2u);
  EXPECT_EQ(a.tris[1], glm::uvec4(3, 4, 5, 65));
  EXPECT_EQ(a.mats.size(), 2u);
  // Appending keeps the per-vertex arrays the same length.
  EXPECT_EQ(a.positions.size(), a.uvs.size());
  EXPECT_EQ(a.positions.size(), a.normals.size());
}

TEST(ImportedJoin, AppendTransformedScalesRotatesThenTranslates) {
  Imported a;
  Imported one;
  one.positions = {{1, 0, 0}};
  one.normals = {{1, 0, 0}};
  one.uvs = {{0, 0}};
  const glm::quat quarter_about_y = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
  // Rotating (1,0,0) a quarter turn about +y gives (0,0,-1). Scaling by 2 gives (0,0,-2), and
  // adding (10,20,30) gives (10,20,28).
  const auto range = a.append_transformed(one, quarter_about_y, glm::vec3(10, 20, 30), 2.0f);
  EXPECT_EQ(range, (Imported::Range{0, 1}));
  expect_near(a.positions[0], glm::vec3(10, 20, 28));
  // The normal is rotated but not scaled or moved.
  expect_near(a.normals[0], glm::vec3(0, 0, -1));
  EXPECT_EQ(one.positions[0], glm::vec3(1, 0, 0));  // borrowed, unchanged
}

// --- Hand-over to the tracer -------------------------------------------------

TEST(ImportedToTracer, TextureCoordinatesRideInTheFourthLanes) {
  Imported m = small(0, 64);
  m.append(small(5, 64));
  // into_gem_mesh works on an rvalue, so m is moved from and must not be used afterwards.
  auto converted = std::move(m).into_gem_mesh();
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(converted));
  const gem::GemMesh& g = std::get<gem::GemMesh>(converted);
  EXPECT_EQ(gem::check(g), std::nullopt);
  ASSERT_EQ(g.verts.size(), 6u);
  // Vertex 4 is the second triangle's middle corner, (5,1,0), and its uv is (1,0). The u value
  // fills the fourth lane.
  EXPECT_EQ(g.verts[4], glm::vec4(5, 1, 0, 1));  // x, y, z, u
  // Vertex 5 has uv (0,1), so v = 1 fills the normal's fourth lane.
  EXPECT_EQ(g.norms[5], glm::vec4(1, 0, 0, 1));  // nx, ny, nz, v
  EXPECT_EQ(g.bmin, glm::vec3(0, 0, 0));
  // The bounds span both parts: x runs from 0 to 5, y and z from 0 to 1.
  EXPECT_EQ(g.bmax, glm::vec3(5, 1, 1));
  // One entry per material: each appended part brought one.
  EXPECT_EQ(g.pbr.size(), 2u);
}

TEST(ImportedToTracer, EmptyMeshKeepsInvertedBoundsAndBadIndicesAreRefused) {
  auto empty = Imported{}.into_gem_mesh();
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(empty));
  // 3.4028235e38 is the largest float. With no positions, nothing pulls the starting bounds
  // inward.
  EXPECT_EQ(std::get<gem::GemMesh>(empty).bmin, glm::vec3(3.4028235e38f));
  EXPECT_EQ(std::get<gem::GemMesh>(empty).bmax, glm::vec3(-3.4028235e38f));
  Imported broken = small(0, 64);
  // Index 3 points past the three vertices, so the conversion returns an error string instead of a
  // mesh.
  broken.tris[0].z = 3;
  EXPECT_TRUE(std::holds_alternative<std::string>(std::move(broken).into_gem_mesh()));
}

}  // namespace
}  // namespace morvane
