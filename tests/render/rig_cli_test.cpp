// --rig as a user meets it: the Blender-made rig posed by its own clip or
// by a motion file, rendered small in the hero studio.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>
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

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A copy of `from` with each (text, same-length replacement) applied once
// in its JSON chunk, so the container's lengths stay as they are.
void write_patched(const std::string& from, const std::string& to,
                   const std::vector<std::pair<std::string, std::string>>& edits) {
  std::string bytes = file_text(from);
  for (const auto& [was, now] : edits) {
    ASSERT_EQ(was.size(), now.size());
    const std::size_t at = bytes.find(was);
    ASSERT_NE(at, std::string::npos) << was;
    bytes.replace(at, was.size(), now);
  }
  std::ofstream(to, std::ios::binary) << bytes;
}

// Bright pixels that are not the hair's blue in the upper middle of the
// frame, where the head stands: the face and neck seen from the front;
// from behind there is only hair.
int face_pixels_in_head_region(const image::Image& img) {
  int count = 0;
  for (uint32_t y = 0; y < img.height * 45 / 100; ++y)
    for (uint32_t x = img.width / 4; x < img.width * 3 / 4; ++x) {
      const std::size_t i = (std::size_t{y} * img.width + x) * 4;
      const int r = img.bytes[i], g = img.bytes[i + 1], b = img.bytes[i + 2];
      count += r + g + b > 200 && r >= b;
    }
  return count;
}

// Our exported avatar faces -Z and carries its role marker. The rig still
// looks at it and lights it from its front, exactly as it shows the same
// body made a conventional glTF asset (turned to face +Z by its root joint,
// the marker gone); without the marker the avatar is shown as any -Z asset
// is, from behind. A motion that holds the head still keeps the root joint
// at its rest turn (the avatar's own clips key every joint).
TEST(RigCli, OurAvatarIsSeenFromItsFrontAsAConventionalAssetIs) {
  TempDir dir;
  const std::string avatar = dir.file("avatar.glb");
  const process::Finished exported = run_morvane({"--avatar-export", avatar});
  ASSERT_EQ(exported.status, 0) << exported.err;
  const std::string marker = R"("farholdRole":"avatar")";
  const std::string no_marker = R"("farholdRole":"statue")";
  const std::string root_rest = R"("name":"root","rotation":[0.0,0.0,0.0,1.0])";
  const std::string root_turned = R"("name":"root","rotation":[0.0,1.0,0.0,0.0])";
  write_patched(avatar, dir.file("conventional.glb"), {{marker, no_marker}, {root_rest, root_turned}});
  write_patched(avatar, dir.file("unmarked.glb"), {{marker, no_marker}});
  const std::string hold = dir.file("hold.anim");
  std::ofstream(hold) << R"({"name":"hold","tracks":{"head":[{"t":0,"rotate":[0,0,0]}]}})";

  auto still = [&](const std::string& glb, const std::string& png) {
    const process::Finished run = run_morvane({"--rig", glb, png, "--motion", hold, "0", "4", "192", "144"});
    EXPECT_EQ(run.status, 0) << run.err;
    auto img = png::read_rgba8(png);
    if (auto* e = std::get_if<std::string>(&img)) ADD_FAILURE() << *e << "\n" << run.err;
    return std::holds_alternative<image::Image>(img) ? std::get<image::Image>(std::move(img)) : image::Image{};
  };
  const image::Image ours = still(avatar, dir.file("ours.png"));
  const image::Image conventional = still(dir.file("conventional.glb"), dir.file("conventional.png"));
  const image::Image unmarked = still(dir.file("unmarked.glb"), dir.file("unmarked.png"));
  EXPECT_TRUE(ours.bytes == conventional.bytes) << "our avatar and the conventional asset are shown differently";
  EXPECT_GT(face_pixels_in_head_region(ours), 50);
  EXPECT_LT(face_pixels_in_head_region(unmarked), 10);
}

}  // namespace
}  // namespace morvane::testing
