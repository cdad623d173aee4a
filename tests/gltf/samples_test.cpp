// The readers on real glTF 2.0 samples nobody here wrote: Debian's
// assimp-testmodels, broken ones included. Text (.gltf) samples are turned
// into GLB first. The package is part of the test set-up; without it these
// tests fail and say so.
#include <gtest/gtest.h>

#include <filesystem>
#include <variant>

#include "gltf/gltf_to_glb.h"
#include "gltf/import.h"
#include "gltf/rig_import.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Fixed install path of the assimp-testmodels package.
const fs::path kSamples = "/usr/share/assimp/models/glTF2";

// .gltf samples are converted to GLB in memory. A read failure is recorded and empty bytes are
// returned, so the reader then fails on its own as well.
std::vector<uint8_t> sample_bytes(const std::string& relative) {
  const fs::path path = kSamples / relative;
  if (path.extension() == ".gltf") return testing::gltf_to_glb(path);
  auto bytes = import::read_file(path.string());
  if (auto* err = std::get_if<std::string>(&bytes)) {
    ADD_FAILURE() << *err;
    return {};
  }
  return std::get<std::vector<uint8_t>>(bytes);
}

// SetUp fails every test of the fixture when the directory is missing, and says how to install the
// package, instead of skipping.
class Samples : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::is_directory(kSamples))
        << kSamples << " is missing: install the Debian package assimp-testmodels (scripts/setup.sh does)";
  }
};

// One row per sample file. Counts are compared only when error is empty.
struct Expected {
  const char* file;
  // The error, or empty for a file that loads with these counts.
  std::string error;
  std::size_t vertices = 0, triangles = 0, materials = 0;
};

// These go through the static reader import::read_glb, not the rig reader: rows with an error must
// give exactly that text, and the others must give exactly these counts of positions, triangles
// and materials.
TEST_F(Samples, EverySampleLoadsOrGivesItsOneError) {
  const std::vector<Expected> table = {
      {"2CylinderEngine-glTF-Binary/2CylinderEngine.glb", "", 84657, 121496, 34},
      {"BoxBadNormals-glTF-Binary/BoxBadNormals.glb", "", 24, 12, 1},
      {"BoxTextured-glTF-Binary/BoxTextured.glb", "", 24, 12, 1},
      {"BoxTextured-glTF/BoxTextured.gltf", "", 24, 12, 1},
      {"BoxTextured-glTF-Embedded/BoxTextured.gltf", "", 24, 12, 1},
      {"BoxTexcoords-glTF/boxTexcoords.gltf", "", 24, 12, 1},
      {"ClearCoat-glTF/ClearCoatTest.gltf", "", 20106, 37116, 19},
      {"cameras/Cameras.gltf", "", 4, 2, 1},
      {"textureTransform/TextureTransformTest.gltf", "", 48, 24, 9},
      // TEXCOORD_1 only: the texture coordinates read as 0.
      {"issue_3269/texcoord_crash.gltf", "", 20, 10, 5},
      // Truncated vertex arrays: the incomplete triangles are dropped, the
      // line primitives skipped.
      {"IncorrectVertexArrays/Cube.gltf", "", 142, 46, 1},
      // Points, lines, strips and fans are not read; triangles are.
      {"glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_00.gltf", "", 0, 0, 0},
      {"glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_05.gltf", "", 0, 0, 0},
      {"glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_06.gltf", "", 6, 2, 1},
      {"glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_14.gltf", "", 4, 2, 1},
      {"TestNoRootNode/NoScene.gltf", "", 0, 0, 0},
      {"TestNoRootNode/SceneWithoutNodes.gltf", "", 0, 0, 0},
      // Fields of the wrong type count as absent.
      {"wrongTypes/badArray.gltf", "", 0, 0, 0},
      {"wrongTypes/badObject.gltf", "", 24, 12, 1},
      {"wrongTypes/badUint.gltf", "", 24, 12, 1},
      // The broken ones.
      {"BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb", "mesh 0 primitive 0: POSITION 0 is not finite (-inf, -0.5, 0.5)"},
      {"IndexOutOfRange/IndexOutOfRange.gltf", "mesh 0 primitive 0: index 255 is beyond its 24 vertices"},
      {"IndexOutOfRange/AllIndicesOutOfRange.gltf", "mesh 0 primitive 0: index 65535 is beyond its 24 vertices"},
      {"RecursiveNodes/RecursiveNodes.gltf", "node 0 is its own ancestor (a cycle in the node tree)"},
      {"MissingBin/BoxTextured.gltf", "accessor: out of bounds"},
      {"SchemaFailures/sceneWrongType.gltf", "accessor: out of bounds"},  // its .bin is not shipped
      {"draco/2CylinderEngine.gltf", "accessor: sparse/no view"},         // compressed: no buffer views
  };
  for (const Expected& e : table) {
    auto r = import::read_glb(sample_bytes(e.file), e.file);
    // The branch ends in continue, so an error row never reaches the count checks.
    if (!e.error.empty()) {
      ASSERT_TRUE(std::holds_alternative<std::string>(r)) << e.file;
      EXPECT_EQ(std::get<std::string>(r), e.error) << e.file;
      continue;
    }
    // The streamed message, and with it std::get on the string, is only evaluated when the
    // assertion fails, which is when r holds the error.
    ASSERT_TRUE(std::holds_alternative<import::Imported>(r)) << e.file << ": " << std::get<std::string>(r);
    const import::Imported& m = std::get<import::Imported>(r);
    EXPECT_EQ(m.positions.size(), e.vertices) << e.file;
    EXPECT_EQ(m.tris.size(), e.triangles) << e.file;
    EXPECT_EQ(m.mats.size(), e.materials) << e.file;
  }
}

// Normals must be unit length or exactly zero; the mesh then converts to a GemMesh that gem::check
// accepts.
TEST_F(Samples, LoadedMeshesHaveUnitNormalsAndReachTheTracer) {
  for (const char* file : {"2CylinderEngine-glTF-Binary/2CylinderEngine.glb", "BoxBadNormals-glTF-Binary/BoxBadNormals.glb",
                           "ClearCoat-glTF/ClearCoatTest.gltf"}) {
    auto r = import::read_glb(sample_bytes(file), file);
    ASSERT_TRUE(std::holds_alternative<import::Imported>(r)) << file;
    import::Imported m = std::get<import::Imported>(std::move(r));
    for (const glm::vec3& n : m.normals) {
      const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      EXPECT_TRUE(length == 0.0f || std::fabs(length - 1.0f) < 1e-5f) << file;
    }
    auto mesh = std::move(m).into_gem_mesh();
    ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(mesh)) << file;
    EXPECT_EQ(gem::check(std::get<gem::GemMesh>(mesh)), std::nullopt) << file;
  }
}

// The rig reader accepts the skinned sample and the morph-animated cube, and refuses the static
// engine under the display name it was given.
TEST_F(Samples, RigSamplesLoadAndStaticOnesAreSentToTheHeroStudio) {
  auto skin = rig_import::read(sample_bytes("simple_skin/simple_skin.gltf"), "simple_skin.gltf", 2.2f);
  ASSERT_TRUE(std::holds_alternative<rig_import::Rigged>(skin)) << std::get<std::string>(skin);
  EXPECT_EQ(rig_import::info_text(std::get<rig_import::Rigged>(skin)),
            "nodes:\n"
            "  node0  t=[0.000, 0.000, 0.000] r=[0.000, 0.000, 0.000, 1.000] s=[1.000, 1.000, 1.000]\n"
            "    node1  t=[0.000, 1.000, 0.000] r=[0.000, 0.000, 0.000, 1.000] s=[1.000, 1.000, 1.000]\n"
            "      node2  t=[0.000, 0.000, 0.000] r=[0.000, 0.000, 0.000, 1.000] s=[1.000, 1.000, 1.000]\n"
            "skins:\n"
            "  skin 0: 2 joints, ibm: file\n"
            "    node1 node2\n"
            "clips:\n"
            "  clip0: 5.50s, 1 channels\n"
            "    node2.rotation (12 keys)\n");

  // Morph-target weights are the only animated property: the clip keeps no
  // channels and lasts the minimum.
  auto morph = rig_import::read(sample_bytes("glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf"),
                                "AnimatedMorphCube.gltf", 2.2f);
  ASSERT_TRUE(std::holds_alternative<rig_import::Rigged>(morph)) << std::get<std::string>(morph);
  const rig_import::Rigged& cube = std::get<rig_import::Rigged>(morph);
  // Only morph weights are animated, so no channel survives and the duration falls to the 0.001 s
  // floor; the cube's mesh is carried rigidly.
  ASSERT_EQ(cube.clips.size(), 1u);
  EXPECT_TRUE(cube.clips[0].channels.empty());
  EXPECT_EQ(cube.clips[0].duration, 0.001f);
  EXPECT_EQ(cube.rigid.size(), 1u);

  auto engine = rig_import::read(sample_bytes("2CylinderEngine-glTF-Binary/2CylinderEngine.glb"), "engine.glb", 2.2f);
  ASSERT_TRUE(std::holds_alternative<std::string>(engine));
  EXPECT_EQ(std::get<std::string>(engine), "engine.glb: no skins and no animations, use --hero for static GLBs");
}

}  // namespace
}  // namespace morvane
