// The rig reader on a file nobody here wrote by hand: a rigged GLB with
// three clips exported by Blender (tools/blender/make_rig_fixture.py).
#include <gtest/gtest.h>

#include <cmath>

#include <glm/geometric.hpp>

#include "gltf/rig_import.h"

namespace morvane {
namespace {

constexpr const char* kFixture = MORVANE_SOURCE_DIR "/tests/gltf/fixtures/rigged.glb";

rig_import::Rigged fixture() {
  auto r = rig_import::load(kFixture, 2.2f);
  if (auto* err = std::get_if<std::string>(&r)) {
    ADD_FAILURE() << *err;
    return {};
  }
  return std::get<rig_import::Rigged>(std::move(r));
}

// What the script built: root > spine > (head, arm) under the armature
// object "Rig", the skinned "Body" beside them, and Bounce (frames 0-18),
// Nod (0-12) and Wave (0-24) at 24 fps, every bone sampled on every frame.
std::string channels(int keys) {
  std::string out;
  for (const char* bone : {"root", "spine", "head", "arm"})
    for (const char* path : {"translation", "rotation", "scale"})
      out += "    " + std::string(bone) + "." + path + " (" + std::to_string(keys) + " keys)\n";
  return out;
}

TEST(RigFixture, TextReportShowsBlendersSkeletonAndClips) {
  EXPECT_EQ(rig_import::info_text(fixture()),
            "nodes:\n"
            "  Rig  t=[0.000, 0.000, 0.000] r=[0.000, 0.000, 0.000, 1.000] s=[1.000, 1.000, 1.000]\n"
            "    root  t=[0.000, 0.000, 0.000] r=[0.000, 0.000, 0.000, 1.000] s=[1.000, 1.000, 1.000]\n"
            "      spine  t=[0.000, 0.300, 0.000] r=[0.000, 0.000, 0.000, 1.000] s=[1.000, 1.000, 1.000]\n"
            "        head  t=[0.000, 0.700, 0.000] r=[0.000, 0.000, 0.000, 1.000] s=[1.000, 1.000, 1.000]\n"
            "        arm  t=[0.150, 0.600, 0.000] r=[-0.500, -0.500, -0.500, 0.500] s=[1.000, 1.000, 1.000]\n"
            "    Body  t=[0.000, 0.000, 0.000] r=[0.000, 0.000, 0.000, 1.000] s=[1.000, 1.000, 1.000]\n"
            "skins:\n"
            "  skin 0: 4 joints, ibm: file\n"
            "    root spine head arm\n"
            "clips:\n"
            "  Bounce: 0.75s, 12 channels\n" +
                channels(19) + "  Nod: 0.50s, 12 channels\n" + channels(13) + "  Wave: 1.00s, 12 channels\n" +
                channels(25));
}

TEST(RigFixture, RestPoseIsTheBindPoseAndWaveTurnsTheArm) {
  const rig_import::Rigged rig = fixture();
  ASSERT_EQ(rig.skinned.size(), 1u);
  const auto& body = rig.skinned[0];
  // Blender's inverse bind matrices undo the rest pose exactly.
  const import::Imported rest = rig.world_mesh_raw(rig_import::kRestPose, 0.0f);
  ASSERT_EQ(rest.positions.size(), body.positions.size());
  for (std::size_t i = 0; i < rest.positions.size(); ++i)
    EXPECT_LT(glm::length(rest.positions[i] - body.positions[i]), 1e-5f) << i;

  // A quarter into Wave (frame 6) the arm is turned 40 degrees about +Y at
  // its joint (0.15, 0.9, 0): the hand's end face moves from x 0.6 to
  // 0.15 + 0.45 cos 40 and toward -z.
  const auto wave = rig.clip_index("Wave");
  ASSERT_EQ(wave, 2u);
  const import::Imported posed = rig.world_mesh_raw(*wave, 0.25f);
  glm::vec3 sum(0.0f);
  int count = 0;
  for (std::size_t i = 0; i < body.positions.size(); ++i)
    if (body.positions[i].x > 0.59f) sum += posed.positions[i], ++count;
  ASSERT_GT(count, 0);
  const glm::vec3 centre = sum / static_cast<float>(count);
  const float a = glm::radians(40.0f);
  EXPECT_NEAR(centre.x, 0.15f + 0.45f * std::cos(a), 1e-4f);
  EXPECT_NEAR(centre.y, 0.9f, 1e-4f);
  EXPECT_NEAR(centre.z, -0.45f * std::sin(a), 1e-4f);
}

TEST(RigFixture, PosedMeshReachesTheTracerFramed) {
  const rig_import::Rigged rig = fixture();
  auto mesh = rig.pose(0, 0.5f);
  ASSERT_TRUE(std::holds_alternative<gem::GemMesh>(mesh)) << std::get<std::string>(mesh);
  const gem::GemMesh& m = std::get<gem::GemMesh>(mesh);
  EXPECT_EQ(gem::check(m), std::nullopt);
  ASSERT_EQ(m.pbr.size(), 1u);
  EXPECT_NEAR(m.pbr[0].albedo_metal.x, 0.8f, 1e-6f);
  // Framed: the rest pose's largest extent (the 1.3 m height) becomes 2.2.
  EXPECT_NEAR(rig.scale, 2.2f / 1.3f, 1e-5f);
}

}  // namespace
}  // namespace morvane
