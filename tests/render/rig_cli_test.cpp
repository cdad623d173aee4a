// --rig as a user meets it: the Blender-made rig posed by its own clip or
// by a motion file, rendered small in the hero studio.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "output/png.h"
#include "support/run_morvane.h"
#include "support/temp_dir.h"

namespace morvane::testing {
namespace {

constexpr const char* kFixture = MORVANE_SOURCE_DIR "/tests/gltf/fixtures/rigged.glb";

image::Image rig_still(std::vector<std::string> args, const std::string& png) {
  args.insert(args.begin(), {"--rig", kFixture, png});
  const process::Finished run = run_morvane(args);
  EXPECT_EQ(run.status, 0) << run.err;
  auto img = png::read_rgba8(png);
  if (auto* e = std::get_if<std::string>(&img)) {
    ADD_FAILURE() << *e << "\n" << run.err;
    return {};
  }
  return std::get<image::Image>(std::move(img));
}

// Pixels whose colour moved by more than noise.
int changed_pixels(const image::Image& a, const image::Image& b) {
  EXPECT_EQ(a.bytes.size(), b.bytes.size());
  int changed = 0;
  for (std::size_t i = 0; i + 3 < a.bytes.size() && i + 3 < b.bytes.size(); i += 4) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int{a.bytes[i + c]} - int{b.bytes[i + c]}));
    if (d > 40) ++changed;
  }
  return changed;
}

TEST(RigCli, TwoTimesOfAClipShowTwoPoses) {
  TempDir dir;
  const image::Image early = rig_still({"Wave", "0", "4", "96", "72"}, dir.file("early.png"));
  const image::Image later = rig_still({"Wave", "0.25", "4", "96", "72"}, dir.file("later.png"));
  ASSERT_EQ(early.width, 96u);
  ASSERT_EQ(early.height, 72u);
  EXPECT_GT(changed_pixels(early, later), 8);
}

TEST(RigCli, AMotionFileIsCompiledAndPosed) {
  TempDir dir;
  const std::string anim = dir.file("lift.anim");
  std::ofstream(anim) << R"({"name":"lift","tracks":{"arm":[
      {"t":0,"rotate":[0,0,-90]},{"t":1,"rotate":[0,0,0],"ease":"in_out"},{"t":2,"rotate":[0,0,-90]}]}})";
  // The motion option leaves its place: t, spp and the size follow the output.
  const image::Image down = rig_still({"--motion", anim, "0", "4", "96", "72"}, dir.file("down.png"));
  const image::Image up = rig_still({"--motion", anim, "0.5", "4", "96", "72"}, dir.file("up.png"));
  ASSERT_EQ(up.width, 96u);
  EXPECT_GT(changed_pixels(down, up), 8);
}

TEST(RigCli, FailuresStopBeforeThePicture) {
  TempDir dir;
  const std::string bad = dir.file("bad.anim");
  std::ofstream(bad) << R"({"tracks":{"hand":[]}})";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const std::string png = dir.file("x.png");
  const std::vector<Case> cases = {
      {{"--rig", kFixture, png, "--motion", bad},
       "--rig: --motion " + bad + ": .anim: tracks: unknown bone \"hand\" (valid: head, arm, spine, root, Body, Rig)"},
      {{"--rig", kFixture, png, "--motion", dir.file("none.anim")},
       "--rig: --motion " + dir.file("none.anim") + ": No such file or directory"},
      {{"--rig", dir.file("none.glb"), png}, "--rig: " + dir.file("none.glb") + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    const process::Finished f = run_morvane(c.args);
    EXPECT_EQ(f.status, 101) << f.err;
    EXPECT_TRUE(f.err.ends_with(c.error + "\n")) << f.err;
    EXPECT_FALSE(std::filesystem::exists(png));
  }
}

}  // namespace
}  // namespace morvane::testing
