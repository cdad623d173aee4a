// The avatar as a user meets it: --avatar-export and its failures, the file
// read back by --rig-info, and the recipe rendered through --render-scene
// at a tiny size on the real device.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "output/png.h"
#include "support/run_morvane.h"
#include "support/temp_dir.h"
#include "util/json.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class AvatarCli : public ::testing::Test {
 public:
  testing::TempDir dir_;

  process::Finished run(std::vector<std::string> args) {
    process::Options options;
    options.cwd = dir_.path().string();
    return testing::run_morvane(std::move(args), options);
  }

  // A fresh avatar scene file with extra knob lines appended.
  std::string scene_file(const std::string& name, const std::string& knobs) {
    const std::string path = dir_.file(name);
    EXPECT_EQ(run({"--scene-new", "avatar", path}).status, 0);
    std::ofstream(path, std::ios::app) << knobs;
    return path;
  }
};

TEST_F(AvatarCli, ExportWritesTheDefaultPathAndLogsIt) {
  const process::Finished f = run({"--avatar-export"});
  EXPECT_EQ(f.status, 0) << f.err;
  EXPECT_TRUE(fs::is_regular_file(dir_.path() / "renders" / "avatar.glb"));
  EXPECT_TRUE(contains(f.err, "avatar glb: 56118 verts, 52 joints, 14 clips -> renders/avatar.glb\n")) << f.err;
}

TEST_F(AvatarCli, RigInfoReadsTheExportBack) {
  const std::string scene = scene_file("bob.scene", "avatar.hair_style=1\navatar.anim_t=nan\n");
  const process::Finished f = run({"--avatar-export", "out/bob.glb", scene});
  ASSERT_EQ(f.status, 0) << f.err;
  EXPECT_TRUE(contains(f.err, "38 joints")) << f.err;

  const process::Finished info = run({"--rig-info", "out/bob.glb", "json"});
  ASSERT_EQ(info.status, 0) << info.err;
  auto parsed = json::parse(info.out);
  ASSERT_TRUE(std::holds_alternative<json::Value>(parsed)) << info.out;
  const json::Value& report = std::get<json::Value>(parsed);
  EXPECT_EQ(report.find("nodes")->items().size(), 39u);
  ASSERT_EQ(report.find("skins")->items().size(), 1u);
  EXPECT_EQ(report.pointer("/skins/0/joints")->items().size(), 38u);
  EXPECT_EQ(report.pointer("/skins/0/joints/37")->str(), "hair_07_01");
  const json::Value& clips = *report.find("clips");
  ASSERT_EQ(clips.items().size(), 14u);
  const struct {
    const char* name;
    double duration;
    uint64_t keys;
  } want[] = {{"Idle", 2.0, 25},      {"Walk", 1.0, 25},      {"Run", 0.72, 25},   {"Jump", 1.2, 19},
              {"Hello", 1.2, 19},     {"Cast", 1.2, 19},      {"Attack_1H", 0.82, 19}, {"Attack_2H", 0.82, 19},
              {"Death", 1.5, 19},     {"Fish", 2.0, 25},      {"Cook", 2.0, 25},   {"Talk", 2.0, 25},
              {"Hit", 0.48, 19},      {"Sit", 1.2, 19}};
  for (std::size_t i = 0; i < 14; ++i) {
    const json::Value& c = clips.items()[i];
    EXPECT_EQ(c.find("name")->str(), want[i].name);
    EXPECT_NEAR(c.find("duration")->number().d, want[i].duration, 1e-6);
    const auto& channels = c.find("channels")->items();
    EXPECT_EQ(channels.size(), 76u) << want[i].name;
    for (const json::Value& ch : channels) EXPECT_EQ(ch.find("keys")->number().u, want[i].keys);
  }
}

TEST_F(AvatarCli, FailuresAreFatalWithTheirContext) {
  std::ofstream(dir_.file("plain")) << "x";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--avatar-export", "a.glb", "missing.scene"}, "load avatar scene: missing.scene: No such file or directory\n"},
      {{"--avatar-export", "plain/a.glb"}, "export Farhold avatar: plain/a.glb: cannot create folder plain: "},
  };
  for (const auto& c : cases) {
    const process::Finished f = run(c.args);
    EXPECT_EQ(f.status, 101) << ::testing::PrintToString(c.args);
    EXPECT_TRUE(contains(f.err, c.err)) << f.err;
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "a.glb"));
}

image::Image render(AvatarCli& t, const std::string& scene, const std::string& png) {
  const process::Finished f = t.run({"--render-scene", scene, png, "3", "96", "72"});
  EXPECT_EQ(f.status, 0) << f.err;
  auto img = png::read_rgba8(png);
  if (auto* e = std::get_if<std::string>(&img)) {
    ADD_FAILURE() << *e << "\n" << f.err;
    return {};
  }
  return std::get<image::Image>(std::move(img));
}

// How many pixels differ from `other` by more than `by` in some channel.
std::size_t pixels_apart(const image::Image& a, const image::Image& b, int by) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 3 < a.bytes.size() && i + 3 < b.bytes.size(); i += 4)
    for (int c = 0; c < 3; ++c)
      if (std::abs(int(a.bytes[i + c]) - int(b.bytes[i + c])) > by) {
        ++n;
        break;
      }
  return n;
}

// The backdrop is a vertical gradient: without a subject every row would
// match its own edge pixel. The figure stands in the middle of the frame;
// a second clip time moves it, and nothing else in the picture changes.
TEST_F(AvatarCli, RecipeRendersAFigureThatMovesWithTheClipTime) {
  const std::string a = scene_file("a.scene", "avatar.anim=1\navatar.anim_t=0.25\n");
  const std::string b = scene_file("b.scene", "avatar.anim=1\navatar.anim_t=0.75\n");
  const image::Image first = render(*this, a, dir_.file("a.png"));
  const image::Image second = render(*this, b, dir_.file("b.png"));
  ASSERT_EQ(first.width, 96u);
  ASSERT_EQ(first.height, 72u);

  image::Image backdrop = first;  // each row filled with its left edge pixel
  for (uint32_t y = 0; y < backdrop.height; ++y)
    for (uint32_t x = 0; x < backdrop.width; ++x)
      for (int c = 0; c < 4; ++c)
        backdrop.bytes[(std::size_t{y} * backdrop.width + x) * 4 + c] =
            first.bytes[std::size_t{y} * backdrop.width * 4 + c];
  const std::size_t figure = pixels_apart(first, backdrop, 24);
  EXPECT_GT(figure, 96u * 72u / 20) << "the frame shows the bare backdrop";
  EXPECT_LT(figure, 96u * 72u * 3 / 4);

  EXPECT_GT(pixels_apart(first, second, 16), 20u) << "two clip times render alike";
  EXPECT_EQ(render(*this, a, dir_.file("a2.png")).bytes, first.bytes);  // and a time renders the same again
}

}  // namespace
}  // namespace morvane
