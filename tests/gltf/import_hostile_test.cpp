// Broken and hostile GLB files: each one gets exactly one error text and no
// mesh. The table also runs under AddressSanitizer and
// UndefinedBehaviorSanitizer, so a case that reads out of bounds, overflows
// or divides badly fails there even when its message is right.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "gltf/glb_builder.h"
#include "gltf/import.h"

namespace morvane {
namespace {

using testing::GlbBuilder;
using testing::one_triangle;
using testing::raw_glb;

// Runs the importer over the bytes under a fixed file name and returns its error text. When the
// import succeeds it returns a "(loaded N triangles)" text instead, so a case that wrongly loads
// fails its EXPECT_EQ with a readable mismatch rather than a bad variant access.
std::string error_of(const std::vector<uint8_t>& bytes) {
  auto r = import::read_glb(bytes, "hostile.glb");
  if (auto* err = std::get_if<std::string>(&r)) return *err;
  return "(loaded " + std::to_string(std::get<import::Imported>(r).tris.size()) + " triangles)";
}

// one_triangle() with one change.
std::function<std::vector<uint8_t>()> patched(std::function<void(GlbBuilder&)> change) {
  // The returned maker holds its own copy of `change` and builds a fresh one_triangle() on every
  // call. No case sees another's edits, and each file is only built when the table loop reaches
  // its case.
  return [change] {
    GlbBuilder b = one_triangle();
    change(b);
    return b.bytes();
  };
}

// `path` and `json` are captured by copy because the maker outlives this call and is run later
// from the table.
std::function<std::vector<uint8_t>()> set(std::string path, std::string json) {
  return patched([=](GlbBuilder& b) { b.set(path, json); });
}

// As with set(), the path is copied into the maker. The erase runs on a fresh triangle each time
// the maker is called.
std::function<std::vector<uint8_t>()> erase(std::string path) {
  return patched([=](GlbBuilder& b) { b.erase(path); });
}

// Wraps fixed bytes in the same maker shape, so hand-made containers sit in the table beside
// patched documents.
std::function<std::vector<uint8_t>()> bytes(std::vector<uint8_t> b) {
  return [b] { return b; };
}

// Replaces accessor `a` of one_triangle() (0 POSITION, 1 NORMAL,
// 2 TEXCOORD_0, 3 indices) with new data of another component type.
template <class T>
std::function<std::vector<uint8_t>()> data(std::string slot, std::vector<T> values, uint32_t component_type,
                                           uint32_t components) {
  // The new view and accessor are added after the four that one_triangle() already has, so the new
  // accessor always gets index 4; that is why the index errors name "accessor 4". The old accessor
  // stays in the document but the slot no longer refers to it.
  return patched([=](GlbBuilder& b) {
    // The type is always "SCALAR", while the count is values.size() / components. For example,
    // nine floats with 3 components give a count of 3, which is what the POSITION cases rely on.
    const uint64_t a = b.add(values, component_type, components, "SCALAR");
    b.set(slot, std::to_string(a));
  });
}

// Both paths point into the single primitive of kOneMeshDoc that one_triangle() fills in.
constexpr const char* kPosition = "/meshes/0/primitives/0/attributes/POSITION";
constexpr const char* kIndices = "/meshes/0/primitives/0/indices";
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// `name` is printed only when a case fails, `make` builds that case's bytes, and `error` must
// match the importer's whole text exactly.
struct Case {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
  std::string error;
};

TEST(GlbHostileFiles, EachBrokenFileGetsItsOneError) {
  const std::string doc = R"({"asset":{"version":"2.0"}})";
  // The cases are grouped from the outside in: container layout, accessors, node graph, materials,
  // then vertex and index data.
  const std::vector<Case> cases = {
      // Container.
      {"empty file", bytes({}), "not a GLB file (magic mismatch)"},
      {"eleven bytes", bytes({'g', 'l', 'T', 'F', 2, 0, 0, 0, 0, 0, 0}), "not a GLB file (magic mismatch)"},
      {"wrong magic", bytes({'g', 'l', 'T', 'X', 2, 0, 0, 0, 24, 0, 0, 0, 2, 0, 0, 0, 'J', 'S', 'O', 'N', '{', '}', ' ', ' '}),
       "not a GLB file (magic mismatch)"},
      {"header only", bytes({'g', 'l', 'T', 'F', 2, 0, 0, 0, 12, 0, 0, 0}), "GLB: no JSON chunk"},
      {"nineteen bytes", bytes({'g', 'l', 'T', 'F', 2, 0, 0, 0, 12, 0, 0, 0, 2, 0, 0, 0, 'J', 'S', 'O'}), "GLB: no JSON chunk"},
      {"only a BIN chunk", bytes(raw_glb({{glb::kChunkBin, "abcd"}})), "GLB: no JSON chunk"},
      {"JSON that does not parse", bytes(raw_glb({{glb::kChunkJson, R"({"a":})"}})),
       "GLB JSON: expected value at line 1 column 6"},
      {"JSON chunk claiming 4 GiB", bytes(raw_glb({{glb::kChunkJson, "[1,", 0xFFFFFFFFu}})),
       "GLB JSON: EOF while parsing a value at line 1 column 5"},
      {"no BIN chunk for the accessors",
       [] {
         // Starts from a valid file, so the only fault is the missing BIN chunk.
         auto b = one_triangle().bytes();
         // The JSON chunk's length is the little-endian u32 at bytes 12..15, just after the
         // 12-byte header. The last byte is cast to uint32_t before the 24-bit shift so that it is
         // not shifted into the sign bit of a promoted int.
         const uint32_t json_length = b[12] | b[13] << 8 | b[14] << 16 | static_cast<uint32_t>(b[15]) << 24;
         // 12 header bytes, the 8-byte chunk header and the JSON data add up to 20 + json_length,
         // so this cut drops the BIN chunk and nothing else.
         b.resize(20 + json_length);
         return b;
       },
       "accessor: out of bounds"},

      // Accessors.
      {"accessor without count", erase("/accessors/0/count"), "accessor: no count"},
      {"negative count", set("/accessors/0/count", "-1"), "accessor: no count"},
      {"fractional count", set("/accessors/0/count", "1.5"), "accessor: no count"},
      {"count as text", set("/accessors/0/count", R"("3")"), "accessor: no count"},
      {"accessor index past the list", set(kPosition, "99"), "accessor: no count"},
      {"signed 32-bit components", set("/accessors/0/componentType", "5124"), "accessor: componentType 5124 unsupported"},
      {"unknown component type", set("/accessors/0/componentType", "1"), "accessor: componentType 1 unsupported"},
      {"accessor without view", erase("/accessors/0/bufferView"), "accessor: sparse/no view"},
      {"view index past the list", set("/accessors/0/bufferView", "40"), "accessor: sparse/no view"},
      {"sparse accessor", set("/accessors/0/sparse", R"({"count":1})"), "accessor: sparse/no view"},
      {"count past the buffer", set("/accessors/0/count", "1000"), "accessor: out of bounds"},
      {"count of 2^64-1", set("/accessors/0/count", "18446744073709551615"), "accessor: out of bounds"},
      {"offset of 2^64-1", set("/accessors/0/byteOffset", "18446744073709551615"), "accessor: out of bounds"},
      {"offsets that overflow when added",
       patched([](GlbBuilder& b) {
         // Each offset is 2^63 on its own.
         b.set("/bufferViews/0/byteOffset", "9223372036854775808");
         // The two offsets sum to 2^64, which wraps to 0 in 64-bit unsigned arithmetic. The
         // expected error shows that the importer must refuse the sum rather than read from offset
         // 0.
         b.set("/accessors/0/byteOffset", "9223372036854775808");
       }),
       "accessor: out of bounds"},
      {"stride that overflows", set("/bufferViews/0/byteStride", "4611686018427387904"), "accessor: out of bounds"},
      {"zero stride", set("/bufferViews/0/byteStride", "0"), "accessor: byteStride is not a positive integer"},
      {"negative stride", set("/bufferViews/0/byteStride", "-12"), "accessor: byteStride is not a positive integer"},
      {"negative offset", set("/accessors/0/byteOffset", "-4"), "accessor: byteOffset is not a non-negative integer"},
      {"fractional view offset", set("/bufferViews/0/byteOffset", "0.5"),
       "accessor: byteOffset is not a non-negative integer"},

      // Node graph.
      {"node that is its own child", set("/nodes/0/children", "[0]"),
       "node 0 is its own ancestor (a cycle in the node tree)"},
      {"two-node cycle",
       patched([](GlbBuilder& b) {
         // Node 1 does not exist yet; the set below appends it, because index 1 equals the length
         // of the node list.
         b.set("/nodes/0/children", "[1]");
         // The appended node 1 lists node 0 as its child, closing the loop 0 → 1 → 0.
         b.set("/nodes/1", R"({"children":[0]})");
       }),
       "node 0 is its own ancestor (a cycle in the node tree)"},
      {"child shared by two parents",
       patched([](GlbBuilder& b) {
         // Two roots, which the following sets give a common child.
         b.set("/scenes/0/nodes", "[0,1]");
         b.set("/nodes/0/children", "[2]");
         b.set("/nodes/1", R"({"children":[2]})");
         // Node 2 is appended after node 1, so both of its parents exist when it is reached.
         b.set("/nodes/2", R"({"mesh":0})");
       }),
       "node 2 is reached twice (it has two parents or is listed twice)"},
      {"root listed twice", set("/scenes/0/nodes", "[0,0]"),
       "node 0 is reached twice (it has two parents or is listed twice)"},
      {"root that is also a child",
       patched([](GlbBuilder& b) {
         // Node 1 becomes a second root, appended by the next set.
         b.set("/scenes/0/nodes", "[0,1]");
         // Node 0 is now reached once as a root and once as the child of root 1.
         b.set("/nodes/1", R"({"children":[0]})");
       }),
       "node 0 is reached twice (it has two parents or is listed twice)"},
      {"child past the node list", set("/nodes/0/children", "[7]"), "node 0: child 7 is not a node"},
      {"root past the node list", set("/scenes/0/nodes", "[3]"), "scene 0: root 3 is not a node"},
      {"short translation", set("/nodes/0/translation", "[1,2]"), "node 0: translation needs 3 numbers"},
      {"short rotation", set("/nodes/0/rotation", "[0,0,1]"), "node 0: rotation needs 4 numbers"},
      {"short scale", set("/nodes/0/scale", "[1]"), "node 0: scale needs 3 numbers"},
      {"translation beyond f32", set("/nodes/0/translation", "[1e300,0,0]"),
       "node 0: translation, rotation or scale holds a number beyond the f32 range"},
      {"matrix beyond f32", set("/nodes/0/matrix", "[1e39,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]"),
       "node 0: matrix holds a number beyond the f32 range"},
      {"world matrix that overflows",
       patched([](GlbBuilder& b) {
         // Each scale of 1e38 is within the f32 range on its own.
         b.set("/nodes/0", R"({"scale":[1e38,1e38,1e38],"children":[1]})");
         // The composed scale is 1e38 × 1e38 = 1e76, well past the f32 maximum of about 3.4e38.
         // The node checks pass, but the world transform cannot stay finite, and the error names
         // the first position.
         b.set("/nodes/1", R"({"scale":[1e38,1e38,1e38],"mesh":0})");
       }),
       "node 1: world-space position 0 is not finite"},

      // Materials.
      {"short base colour", set("/materials/0/pbrMetallicRoughness/baseColorFactor", "[1,0]"),
       "material 0: baseColorFactor needs 3 numbers"},
      {"short emissive", set("/materials/0/emissiveFactor", "[1]"), "material 0: emissiveFactor needs 3 numbers"},
      {"factor beyond f32", set("/materials/0/pbrMetallicRoughness/metallicFactor", "1e300"),
       "material 0: a factor is beyond the f32 range"},

      // Vertex data and triangles.
      {"fewer normals than positions", set("/accessors/1/count", "2"),
       "mesh 0 primitive 0: NORMAL has 2 elements but POSITION has 3"},
      {"fewer texture coordinates than positions", set("/accessors/2/count", "1"),
       "mesh 0 primitive 0: TEXCOORD_0 has 1 elements but POSITION has 3"},
      {"index past the vertices", data<uint16_t>(kIndices, {0, 1, 3}, 5123, 1),
       "mesh 0 primitive 0: index 3 is beyond its 3 vertices"},
      {"negative index", data<int8_t>(kIndices, {0, -1, 2, 0}, 5120, 1),
       "indices (accessor 4): -1 is not a non-negative integer"},
      {"NaN index", data<float>(kIndices, {0, kNaN, 2}, 5126, 1), "indices (accessor 4): nan is not a non-negative integer"},
      {"fractional index", data<float>(kIndices, {0, 1.5f, 2}, 5126, 1),
       "indices (accessor 4): 1.5 is not a non-negative integer"},
      {"index beyond 32 bits", data<float>(kIndices, {0, 5e9f, 2}, 5126, 1),
       "indices (accessor 4): 5000000000 is not a non-negative integer"},
      {"infinite position", data<float>(kPosition, {0, 0, 0, kInf, 0, 0, 0, 1, 0}, 5126, 3),
       "mesh 0 primitive 0: POSITION 1 is not finite (inf, 0, 0)"},
      {"NaN position", data<float>(kPosition, {0, 0, 0, 1, 0, 0, 0, kNaN, 0}, 5126, 3),
       "mesh 0 primitive 0: POSITION 2 is not finite (0, nan, 0)"},
  };
  // EXPECT_EQ lets every case run even after one fails, and the streamed name says which case it
  // was.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.make()), c.error) << c.name;
}

TEST(GlbHostileFiles, InstancingAndAliasingAreBoundedByTheBudget) {
  // One small mesh instanced by 2000 nodes.
  GlbBuilder instanced = one_triangle();
  std::string roots = "[";
  for (int i = 0; i < 2000; ++i) {
    // At i = 0 this replaces node 0 with a plain mesh node. Every later index equals the list's
    // length, so those nodes are appended.
    instanced.set("/nodes/" + std::to_string(i), R"({"mesh":0})");
    // Builds the root list "[0,1,...,1999]", one root for each instancing node.
    roots += (i ? "," : "") + std::to_string(i);
  }
  instanced.set("/scenes/0/nodes", roots + "]");
  const std::vector<uint8_t> bytes = instanced.bytes();
  // Within the file's own budget this loads.
  auto fine = import::read_glb(bytes, "instanced.glb");
  ASSERT_TRUE(std::holds_alternative<import::Imported>(fine));
  // 2000 instances × 3 vertices = 6000 positions, so each instance gets its own copy of the
  // triangle's vertices.
  EXPECT_EQ(std::get<import::Imported>(fine).positions.size(), 6000u);

  import::Budget small{.left = 64 * 1024, .allowed = 64 * 1024, .file_bytes = bytes.size()};
  auto refused = import::read_glb(bytes, "instanced.glb", small);
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused),
            "the file's data would take more than 0 MiB, more than a file of " + std::to_string(bytes.size()) +
                " bytes justifies");

  // Many accessors over the same bytes: each read counts.
  GlbBuilder aliased = one_triangle();
  std::string prims = "[";
  // Every primitive reads accessor 0, which stores 36 bytes (3 vertices × 12 bytes). 3000 reads
  // come to 108000 bytes, more than the 65536 allowed, even though the file itself stays small.
  for (int i = 0; i < 3000; ++i) prims += std::string(i ? "," : "") + R"({"attributes":{"POSITION":0}})";
  aliased.set("/meshes/0/primitives", prims + "]");
  // Node 0 still carries mesh 0, so all 3000 primitives are reached.
  auto aliased_refused = import::read_glb(aliased.bytes(), "aliased.glb", small);
  ASSERT_TRUE(std::holds_alternative<std::string>(aliased_refused));
  // Only the start of the message is checked here.
  EXPECT_TRUE(std::get<std::string>(aliased_refused).starts_with("the file's data would take more than"));
}

TEST(GlbHostileFiles, DeepNodeChainsNeedNoDeepRecursion) {
  GlbBuilder chain = one_triangle();
  constexpr int kDepth = 100000;
  // Node i lists node i + 1 as its only child, and only the last node carries the mesh. The set at
  // i = 0 replaces the mesh node and appends the rest, making a single chain 100000 nodes deep
  // below root 0.
  for (int i = 0; i < kDepth; ++i)
    chain.set("/nodes/" + std::to_string(i),
              i + 1 < kDepth ? R"({"children":[)" + std::to_string(i + 1) + "]}" : R"({"mesh":0})");
  auto r = import::read_glb(chain.bytes(), "chain.glb");
  // The streamed std::get runs only when the assertion fails, which is exactly when the result
  // holds the error text.
  ASSERT_TRUE(std::holds_alternative<import::Imported>(r)) << std::get<std::string>(r);
  // The chain has one mesh at its bottom, so exactly one triangle comes out.
  EXPECT_EQ(std::get<import::Imported>(r).tris.size(), 1u);
}

TEST(GlbHostileFiles, SharedNodesCannotMultiplyTheWork) {
  // Every node lists the next one twice: a walk that copied subtrees would
  // visit 2^60 nodes.
  GlbBuilder b = one_triangle();
  // Node 0 is overwritten, losing its mesh, and nodes 1 to 59 are appended. Each lists its
  // successor twice, so the fan-out doubles at every level.
  for (int i = 0; i < 60; ++i)
    b.set("/nodes/" + std::to_string(i),
          R"({"children":[)" + std::to_string(i + 1) + "," + std::to_string(i + 1) + "]}");
  // Appends the last node, the only one that carries a mesh.
  b.set("/nodes/60", R"({"mesh":0})");
  // Root 0 lists node 1 twice, so the duplicate is caught at the first level. The error names node
  // 1, and the deeper nodes play no part in the result.
  EXPECT_EQ(error_of(b.bytes()), "node 1 is reached twice (it has two parents or is listed twice)");
}

}  // namespace
}  // namespace morvane
