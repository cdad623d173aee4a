// The mesh writer's pieces: flattening, normalisation, the document, the
// container and its failures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include <glm/geometric.hpp>

#include "gltf/glb.h"
#include "gltf/glb_support.h"
#include "gltf/mesh_export.h"
#include "ops/primitives.h"
#include "support/temp_dir.h"

namespace morvane::mesh_export {
namespace {

namespace fs = std::filesystem;

// Each triangle gets three new vertices. The first corner's u is 0.1·k, so a flattened triangle's
// origin can be read back, and the other corners have fixed uvs. mats must have one entry per
// triangle.
ops::Mesh triangles(std::vector<std::array<glm::vec3, 3>> corners, std::vector<uint32_t> mats) {
  ops::Mesh m;
  for (std::size_t k = 0; k < corners.size(); ++k) {
    const uint32_t a = m.vertex(corners[k][0], {0.1f * k, 0.5f});
    const uint32_t b = m.vertex(corners[k][1], {0.2f, 0.3f});
    const uint32_t c = m.vertex(corners[k][2], {0.4f, 0.6f});
    m.tris.push_back(ops::Tri{a, b, c, mats[k]});
  }
  return m;
}

// Writes to memory and expects monostate, the success case. On failure the bytes are whatever
// reached the stream.
std::vector<uint8_t> glb_bytes(const Flat& flat, std::string_view name) {
  std::ostringstream out;
  auto r = write_glb(out, flat, name);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r));
  const std::string s = std::move(out).str();
  return {s.begin(), s.end()};
}

TEST(Flatten, EveryTriangleGetsItsOwnVerticesAndUnitFaceNormal) {
  // A cube of size 2 has 12 triangles. Flattening shares no vertex, so there are 3 × 12 = 36 of
  // each attribute.
  const ops::Mesh m = ops::cube(ops::Cube{2.0f, 0});
  const Flat f = flatten(m);
  ASSERT_EQ(f.positions.size(), 36u);
  ASSERT_EQ(f.normals.size(), 36u);
  ASSERT_EQ(f.uvs.size(), 36u);
  EXPECT_EQ(f.dropped, 0u);
  for (std::size_t k = 0; k < 12; ++k) {
    const ops::Tri& t = m.tris[k];
    EXPECT_EQ(f.positions[3 * k], m.positions[t.a]);
    EXPECT_EQ(f.positions[3 * k + 2], m.positions[t.c]);
    // All three corners carry the face normal normalize((b−a)×(c−a)), so the winding decides its
    // direction.
    EXPECT_EQ(f.normals[3 * k], glm::normalize(glm::cross(m.positions[t.b] - m.positions[t.a],
                                                          m.positions[t.c] - m.positions[t.a])));
  }
  EXPECT_EQ(f.min, glm::vec3(-1.0f));
  EXPECT_EQ(f.max, glm::vec3(1.0f));
}

TEST(Flatten, TrianglesWithoutANormalAreDroppedAndCounted) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Only the first and last triangles have an area; the four between them are dropped.
  const ops::Mesh m = triangles({{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
                                 {{{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}},   // two equal corners
                                 {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}},   // collinear
                                 {{{nan, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
                                 {{{inf, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
                                 {{{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}}},
                                {1, 1, 1, 1, 1, 2});
  const Flat f = flatten(m);
  EXPECT_EQ(f.dropped, 4u);
  EXPECT_EQ(f.positions.size(), 6u);
  // Only the kept triangles count: (0,0,0)..(1,1,0) and (5,5,5)..(6,6,5) give min 0 and max
  // (6,6,5).
  EXPECT_EQ(f.min, glm::vec3(0.0f));  // dropped corners do not reach the bounds
  EXPECT_EQ(f.max, glm::vec3(6.0f, 6.0f, 5.0f));
  ASSERT_EQ(f.groups.size(), 2u);
  // Groups map a material id to flattened vertex indices. The dropped triangles leave no gap, so
  // material 2 starts at 3.
  EXPECT_EQ(f.groups.at(1), (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(f.groups.at(2), (std::vector<uint32_t>{3, 4, 5}));
}

TEST(Flatten, TinyAndHugeTrianglesStillGetUnitNormals) {
  // The cross product here is (0,−s²,s²). At 1e-22 its parts are 1e-44, below the normal float
  // range, and at 1e19 its squared length, 2e76, exceeds the float range. Both must still give
  // (0,−h,h) with h = sqrt(0.5).
  for (const float scale : {1e-22f, 1e-12f, 1.0f, 1e12f, 1e19f}) {
    SCOPED_TRACE(scale);
    const ops::Mesh m = triangles({{{{0, 0, 0}, {scale, 0, 0}, {0, scale, scale}}}}, {0});
    const Flat f = flatten(m);
    ASSERT_EQ(f.dropped, 0u);
    EXPECT_NEAR(glm::length(f.normals[0]), 1.0f, 1e-6f);
    EXPECT_NEAR(f.normals[0].y, -std::sqrt(0.5f), 1e-6f);
  }
}

TEST(Flatten, UvsComeFromTheSourceVerticesOrZero) {
  ops::Mesh m = triangles({{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}}, {0});
  EXPECT_EQ(flatten(m).uvs, (std::vector<glm::vec2>{{0.0f, 0.5f}, {0.2f, 0.3f}, {0.4f, 0.6f}}));
  // Vertices past the end of the uv array read as (0,0).
  m.uvs.resize(1);  // a mesh that has no coordinates for the later vertices
  EXPECT_EQ(flatten(m).uvs, (std::vector<glm::vec2>{{0.0f, 0.5f}, {0.0f, 0.0f}, {0.0f, 0.0f}}));
}

TEST(Normalise, CentresAndScalesBoundsAndPositionsAlike) {
  // Bounds (1,2,3)..(3,6,4), which is size (2,4,1) and centre (2,4,3.5).
  const ops::Mesh m = triangles({{{{1, 2, 3}, {3, 2, 3}, {1, 6, 4}}}}, {0});
  struct Case {
    bool centre;
    float norm;
    glm::vec3 min, max, first;
  };
  // Centring subtracts (2,4,3.5). A positive norm scales the largest size, 4, to norm: 2 gives 0.5
  // and 8 gives 2, about the origin when not centred. A norm of 0 or less leaves the size alone.
  // Normals never change.
  const std::vector<Case> cases = {
      {true, 0, {-1, -2, -0.5f}, {1, 2, 0.5f}, {-1, -2, -0.5f}},
      {true, 2, {-0.5f, -1, -0.25f}, {0.5f, 1, 0.25f}, {-0.5f, -1, -0.25f}},
      {false, 0, {1, 2, 3}, {3, 6, 4}, {1, 2, 3}},
      {false, 8, {2, 4, 6}, {6, 12, 8}, {2, 4, 6}},  // about the origin
      {false, -3, {1, 2, 3}, {3, 6, 4}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.centre << " " << c.norm);
    Flat f = flatten(m);
    normalise(f, c.centre, c.norm);
    EXPECT_EQ(f.min, c.min);
    EXPECT_EQ(f.max, c.max);
    EXPECT_EQ(f.positions[0], c.first);
    EXPECT_EQ(f.normals, flatten(m).normals);
  }
}

TEST(Normalise, AFlatMeshScalesByItsLargestSize) {
  // Size (4,1,0). The largest side, 4, is scaled to 1, giving a factor of 0.25. The zero z extent
  // causes no division.
  Flat f = flatten(triangles({{{{0, 0, 0}, {4, 0, 0}, {0, 1, 0}}}}, {0}));
  normalise(f, true, 1.0f);
  EXPECT_EQ(f.max - f.min, glm::vec3(1.0f, 0.25f, 0.0f));
}

TEST(Document, MaterialsInAscendingIdOrderWithTheirAccessors) {
  // The materials 4, 0, 12, 4 give three groups, written in ascending id order 0, 4, 12. Accessors
  // 0 to 2 are position, normal and uv, so group k's indices are accessor 3 + k.
  const ops::Mesh m = triangles({{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
                                 {{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}},
                                 {{{0, 0, 2}, {1, 0, 2}, {0, 1, 2}}},
                                 {{{0, 0, 3}, {1, 0, 3}, {0, 1, 3}}}},
                                {4, 0, 12, 4});
  const json::Value doc = document(flatten(m), "part");
  const json::Value& prims = *doc.pointer("/meshes/0/primitives");
  ASSERT_EQ(prims.items().size(), 3u);
  for (uint64_t k = 0; k < 3; ++k) {
    EXPECT_EQ(prims.items()[k].find("indices")->number().u, 3 + k);
    EXPECT_EQ(prims.items()[k].find("material")->number().u, k);
    EXPECT_EQ(prims.items()[k].find("mode")->number().u, 4u);
  }
  EXPECT_EQ(doc.pointer("/materials/0/name")->str(), "M_Dielectric");
  EXPECT_EQ(doc.pointer("/materials/1/name")->str(), "M_Ink");
  EXPECT_EQ(doc.pointer("/materials/2/name")->str(), "M_Mat12");
  // Group 4 holds two triangles.
  EXPECT_EQ(doc.pointer("/accessors/3")->find("count")->number().u, 3u);
  EXPECT_EQ(doc.pointer("/accessors/4")->find("count")->number().u, 6u);
  EXPECT_EQ(doc.pointer("/accessors/5")->find("count")->number().u, 3u);
  // 5125 is glTF's unsigned 32-bit integer type and 34963 its element-array target.
  EXPECT_EQ(doc.pointer("/accessors/4/componentType")->number().u, 5125u);
  EXPECT_EQ(doc.pointer("/bufferViews/4/target")->number().u, 34963u);
}

TEST(Document, TheFixedMaterialTable) {
  // Id 0 is the transmissive material and 4 the dark one. Any other id gets the name M_Mat plus
  // the id and a shared grey. Whole numbers print with ".0" and keys come out sorted.
  EXPECT_EQ(json::write_compact(material(0)),
            R"({"extensions":{"KHR_materials_ior":{"ior":2.417},"KHR_materials_transmission":)"
            R"({"transmissionFactor":1.0},"KHR_materials_volume":{"attenuationDistance":8.0,"thicknessFactor":1.0}},)"
            R"("name":"M_Dielectric","pbrMetallicRoughness":{"baseColorFactor":[1.0,1.0,1.0,1.0],)"
            R"("metallicFactor":0.0,"roughnessFactor":0.03}})");
  EXPECT_EQ(json::write_compact(material(4)),
            R"({"name":"M_Ink","pbrMetallicRoughness":{"baseColorFactor":[0.06,0.06,0.06,1.0],)"
            R"("metallicFactor":0.0,"roughnessFactor":0.55}})");
  EXPECT_EQ(json::write_compact(material(7)),
            R"({"name":"M_Mat7","pbrMetallicRoughness":{"baseColorFactor":[0.72,0.71,0.69,1.0],)"
            R"("metallicFactor":0.0,"roughnessFactor":0.4}})");
}

TEST(Document, CompactWithKeysInByteOrderAndBoundsAsWidenedF32) {
  // The 0.1f bound widened to double prints as 0.10000000149011612 and not 0.1, so min matches the
  // stored floats exactly.
  Flat f = flatten(triangles({{{{0.1f, 0, 0}, {1, 0, 0}, {0.1f, 1, 0}}}}, {3}));
  const std::string text = json::write_compact(document(f, "n"));
  EXPECT_EQ(text.rfind("{\"accessors\":[", 0), 0u);
  EXPECT_NE(text.find("\"min\":[0.10000000149011612,0.0,0.0]"), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find("\": "), std::string::npos);
  const json::Value doc = std::get<json::Value>(json::parse(text));
  std::vector<std::string> keys;
  for (const json::Member& m : doc.members()) keys.emplace_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"accessors", "asset", "bufferViews", "buffers", "extensionsUsed",
                                            "materials", "meshes", "nodes", "scene", "scenes"}));
  EXPECT_EQ(json::write_compact(*doc.find("asset")), R"({"generator":"morvane 0.3.0","version":"2.0"})");
  EXPECT_EQ(json::write_compact(*doc.find("extensionsUsed")),
            R"(["KHR_materials_transmission","KHR_materials_ior","KHR_materials_volume"])");
  EXPECT_EQ(json::write_compact(*doc.pointer("/meshes/0/primitives/0/attributes")),
            R"({"NORMAL":1,"POSITION":0,"TEXCOORD_0":2})");
}

TEST(WriteGlb, ContainerChunksAndBufferLayout) {
  // A cube of size 1 with material 4 flattens to 36 vertices.
  const Flat f = flatten(ops::cube(ops::Cube{1.0f, 4}));
  const std::vector<uint8_t> bytes = glb_bytes(f, "box");
  const testing::GlbFile g = testing::read_glb(bytes);
  // The JSON chunk is padded with spaces only.
  const std::string json = json::write_compact(g.doc);
  ASSERT_GE(g.json_chunk.size(), json.size());
  EXPECT_EQ(g.json_chunk.substr(0, json.size()), json);
  EXPECT_EQ(g.json_chunk.find_first_not_of(' ', json.size()), std::string::npos);
  EXPECT_LT(g.json_chunk.size() - json.size(), 4u);
  // Blocks: positions, normals, uvs, indices; back to back.
  const uint64_t v = 36;
  // 36 × 12 = 432 bytes each for positions and normals, 36 × 8 = 288 for uvs and 36 × 4 = 144 for
  // 32-bit indices, 1296 in all. That is a multiple of four, so nothing follows.
  const std::vector<uint64_t> sizes = {v * 12, v * 12, v * 8, v * 4};
  uint64_t offset = 0;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    const json::Value& view = g.doc.find("bufferViews")->items()[k];
    EXPECT_EQ(view.find("byteOffset")->number().u, offset);
    EXPECT_EQ(view.find("byteLength")->number().u, sizes[k]);
    offset += sizes[k];
  }
  EXPECT_EQ(g.bin.size(), offset);
  EXPECT_EQ(g.doc.pointer("/buffers/0/byteLength")->number().u, offset);
  const std::vector<float> positions = testing::accessor_floats(g, 0, 3);
  // Byte-for-byte equality, so the stored floats are the flattened values unchanged.
  EXPECT_EQ(std::memcmp(positions.data(), f.positions.data(), positions.size() * 4), 0);
  const std::vector<float> normals = testing::accessor_floats(g, 1, 3);
  EXPECT_EQ(std::memcmp(normals.data(), f.normals.data(), normals.size() * 4), 0);
}

TEST(WriteGlb, ThePaddingRule) {
  for (std::size_t n = 0; n < 8; ++n) {
    // Padding takes lengths 0 to 7 up to the next multiple of four.
    const std::string padded = glb::pad_json(std::string(n, 'x'));
    EXPECT_EQ(padded.size() % 4, 0u);
    EXPECT_LT(padded.size() - n, 4u);
  }
  // A result past 2^32 − 1 gives no length. In the second case 8 + 0xFFFFFFF0 plus 28 header bytes
  // is 4294967316.
  EXPECT_FALSE(glb::file_length(4, uint64_t{1} << 32));
  EXPECT_FALSE(glb::file_length(8, 0xFFFFFFF0u));
  // The 12-byte header, two 8-byte chunk headers, 8 JSON bytes and 4 binary bytes: 12 + 8 + 8 + 8
  // + 4 = 40.
  EXPECT_EQ(glb::file_length(8, 4), 40u);
  const auto whole = glb::assemble("{}", std::vector<uint8_t>{1, 2, 3, 4});
  ASSERT_TRUE(whole);
  // "{}" pads to 4, so 12 + 8 + 4 + 8 + 4 = 36.
  EXPECT_EQ(whole->size(), 12u + 8 + 4 + 8 + 4);
  // A 3-byte binary block is not a multiple of four and is refused.
  EXPECT_FALSE(glb::assemble("{}", std::vector<uint8_t>{1, 2, 3}));
}

TEST(Report, TheLineAndTheNote) {
  // Bounds print with four decimals, so 0.123456 becomes 0.1235 and 1e-5 becomes 0.0000.
  Report r{"out/a.glb", 12, 36, 1, {2.0f, 0.123456f, 1e-5f}, 0};
  EXPECT_EQ(report_text(r), "wrote out/a.glb: 12 triangles, 36 vertices, 1 material(s), bounds 2.0000 x 0.1235 x 0.0000\n");
  // A non-zero dropped count adds the second note line.
  r.dropped = 3;
  EXPECT_EQ(report_text(r),
            "wrote out/a.glb: 12 triangles, 36 vertices, 1 material(s), bounds 2.0000 x 0.1235 x 0.0000\n"
            "  note: 3 zero-area triangle(s) dropped, the shell is not watertight\n");
}

TEST(Write, AWrittenFileReadsBackWithTheReportedCounts) {
  testing::TempDir dir;
  const ops::OpList ops = {ops::Op{ops::Cube{1.0f, 0}}, ops::Op{ops::Rock{5, 1.0f, 4}}};
  const fs::path out = dir.path() / "a" / "b.glb";
  auto r = write(ops, out, "rocks", true, 0.0f);
  ASSERT_TRUE(std::holds_alternative<Report>(r)) << std::get<std::string>(r);
  const Report& report = std::get<Report>(r);
  // 12 cube triangles plus 5120 rock triangles. Every triangle has its own three vertices.
  EXPECT_EQ(report.triangles, 12u + 5120u);
  EXPECT_EQ(report.vertices, 3 * report.triangles);
  EXPECT_EQ(report.materials, 2u);
  const testing::GlbFile g = testing::read_glb(out);
  EXPECT_EQ(g.doc.pointer("/accessors/0/count")->number().u, report.vertices);
  // Two material groups, so index accessors 3 and 4 together cover every vertex.
  EXPECT_EQ(g.doc.pointer("/accessors/3/count")->number().u + g.doc.pointer("/accessors/4/count")->number().u,
            report.vertices);
  EXPECT_EQ(g.doc.pointer("/scenes/0/name")->str(), "rocks");
  // Centred: the bounds are symmetric about the origin.
  const std::vector<double> min = testing::numbers(*g.doc.pointer("/accessors/0/min"));
  const std::vector<double> max = testing::numbers(*g.doc.pointer("/accessors/0/max"));
  for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(min[axis], -max[axis], 1e-6);
  EXPECT_GLTF_VALID(std::vector<fs::path>{out});
}

TEST(Write, AFailedExportLeavesTheEarlierFile) {
  testing::TempDir dir;
  const fs::path out = dir.path() / "keep.glb";
  std::ofstream(out) << "earlier";
  // A zero-size cube has only zero-area triangles, and the export fails. The earlier file must
  // still hold its seven bytes.
  auto r = write(ops::OpList{ops::Op{ops::Cube{0.0f, 0}}}, out, "x", true, 0.0f);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(testing::file_bytes(out), (std::vector<uint8_t>{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
}

}  // namespace
}  // namespace morvane::mesh_export
